#pragma once
// For tests only: listings as some network, FUSE and older XFS file systems
// give them, with every entry's type unknown (DT_UNKNOWN), so that whoever
// reads them must ask the file system what each entry is.

// Sets whether the listings read from now on give no entry types.
void SetUntypedListings(bool Untyped);
