#pragma once
// When the look-ahead's helpers are worth having, and which of them are of
// use: the one rule that starts them (the walk waits for the device), the
// helpers stuck in a read that does not answer (a hung mount), and the file
// systems whose reads may hang. No lock of its own: the walk alone calls
// IsCold and MayHangAt; the look-ahead's lock guards the rest.

#include <chrono>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

class TAheadPace {
public:
  // A read that has not moved on for this long is stuck.
  static constexpr std::chrono::milliseconds StuckAfter{200};

  // Notes how the walk's last listing or answer came, Slow when it waited
  // for it longer than a read from memory takes; true when the walk waits
  // for the device: SlowOfThoseCold of its last ReadsWeighed reads were
  // slow. From memory a few reads in a hundred still come slow (the system
  // puts the walk aside), now and then three in a row.
  bool IsCold(bool Slow);
  // Whether reads on the device Device, of the open folder Dir, may never
  // answer (network and FUSE file systems); asked of the file system once
  // per device.
  bool MayHangAt(dev_t Device, int Dir);

  // A helper more: its number, counted from 0.
  unsigned AddHelper();
  // The last helper added could not start after all.
  void RemoveLast();
  // Helper began a read, or its read moved on (a chunk, a block).
  void MovedOn(unsigned Helper);
  void OutOfRead(unsigned Helper);
  void Ended(unsigned Helper);
  // No helper will come to new work: none of them waits for work (Idle),
  // and each has ended or is inside a read that has not moved on for
  // StuckAfter.
  bool AllStuck(unsigned Idle) const;

private:
  static constexpr unsigned ReadsWeighed = 8;
  static constexpr unsigned SlowOfThoseCold = 6;

  unsigned FLastReads = 0;  // the last ReadsWeighed, one bit each, set for slow
  std::unordered_map<dev_t, bool> FMayHang;
  // Per helper: when its read last moved on, or that it is not in a read,
  // or has ended.
  std::vector<std::chrono::nanoseconds> FProgressAt;
};
