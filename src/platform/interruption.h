// What an interrupted run (Ctrl+C, a terminal closed, a polite kill) leaves:
// nothing. The platform pieces that write temporary files register them here
// and remove them on such a signal before the process ends as it would have.
//
// Usage (around the steps that move finished files into place):
//   {
//     krx::DeferInterruptions defer;  // a signal now waits for the end of the block
//     pictures.Commit();
//     staged.Commit();
//   }
#pragma once

#include <string>

namespace krx {

// While one lives, an interruption waits; when it ends, an interruption that
// came meanwhile takes effect: what is still registered for removal is
// removed and the process ends by that signal. Used where files are moved
// into place one after another, so that an interruption finds either none or
// all of them moved.
class DeferInterruptions {
 public:
  DeferInterruptions();
  ~DeferInterruptions();
  DeferInterruptions(const DeferInterruptions&) = delete;
  DeferInterruptions& operator=(const DeferInterruptions&) = delete;
};

// While one lives, a file or a folder that the run made and published is
// removed if an interruption ends the process (a folder only once empty, after
// the files registered beside it): for outputs that count only together,
// such as the workbook and the page of one dropped catalog.
class RemovedIfInterrupted {
 public:
  RemovedIfInterrupted(const std::string& path, bool folder);
  ~RemovedIfInterrupted();  // forgets it: it stays
  RemovedIfInterrupted(const RemovedIfInterrupted&) = delete;
  RemovedIfInterrupted& operator=(const RemovedIfInterrupted&) = delete;

 private:
  int slot_;
};

// Makes a write to a closed pipe fail with the system's error (reported like
// any failed write) instead of ending the process at once.
void ReportBrokenPipes();

}  // namespace krx
