/*
 * Keeps the walk's recent read speeds as bits and one time slot per helper. AddHelper appends a
 * slot, MovedOn, OutOfRead and Ended overwrite it by number, and AllStuck scans them.
 */
#include "LookAheadPace.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <algorithm>
#include <bit>

namespace {

// Both marks share the slots with clock times, so AllStuck tests them before age: zero would look
// stale, the maximum recent.
constexpr std::chrono::nanoseconds NotInRead{0};
constexpr std::chrono::nanoseconds HasEnded = std::chrono::nanoseconds::max();

std::chrono::nanoseconds Now() { return std::chrono::steady_clock::now().time_since_epoch(); }

// File systems whose reads may never answer: those over a network, and
// those served by a program (FUSE).
bool MayHang(int Dir) {
  struct statfs Info;
  // A file system that cannot be queried counts as one that answers.
  if (fstatfs(Dir, &Info) != 0) return false;
  switch (static_cast<unsigned long>(Info.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFE534D42:  // SMB2
    case 0xFF534D42:  // CIFS
    case 0x65735546:  // FUSE
    case CODA_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case 0x00C36400:  // Ceph
    case V9FS_MAGIC:
    case 0x6B414653:  // AFS (kAFS)
      return true;
    default:
      return false;
  }
}

}  // namespace

bool TAheadPace::IsCold(bool Slow) {
  // The history starts all fast: six slow reads give 0b00111111, so the sixth is the first to
  // return true.
  FLastReads = ((FLastReads << 1) | (Slow ? 1u : 0u)) & ((1u << ReadsWeighed) - 1);
  return static_cast<unsigned>(std::popcount(FLastReads)) >= SlowOfThoseCold;
}

bool TAheadPace::MayHangAt(dev_t Device, int Dir) {
  const auto [Known, New] = FMayHang.try_emplace(Device, false);
  if (New) Known->second = MayHang(Dir);
  return Known->second;
}

unsigned TAheadPace::AddHelper() {
  FProgressAt.push_back(NotInRead);
  return static_cast<unsigned>(FProgressAt.size() - 1);
}

void TAheadPace::RemoveLast() { FProgressAt.pop_back(); }

void TAheadPace::MovedOn(unsigned Helper) { FProgressAt[Helper] = Now(); }

void TAheadPace::OutOfRead(unsigned Helper) { FProgressAt[Helper] = NotInRead; }

void TAheadPace::Ended(unsigned Helper) { FProgressAt[Helper] = HasEnded; }

bool TAheadPace::AllStuck(unsigned Idle) const {
  if (Idle > 0) return false;
  const std::chrono::nanoseconds Stale = Now() - StuckAfter;
  // With no helpers this is true. A read last moved 250 ms ago is stuck, one 150 ms ago is not.
  return std::all_of(FProgressAt.begin(), FProgressAt.end(), [&](std::chrono::nanoseconds At) {
    return At != NotInRead && (At == HasEnded || At < Stale);
  });
}
