#pragma once
// Opening the run's output files, all or none. Every output is opened
// without emptying it, then the files actually opened are compared with
// the files the run reads or keeps (the logs, the configuration, the run
// log), with the outputs it wrote already and with each other, each is
// locked against a second run, and only then are they emptied. So no
// spelling, symlink, hard link, /proc path or file swapped in meanwhile
// makes a report land on one of them, and an output that cannot be opened
// leaves every other one as it was.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/file_id.h"

namespace loom {

// Which of descriptors 0, 1 and 2 were closed when the program started.
struct ClosedStandardDescriptors {
  bool input = false;
  bool output = false;
  bool error = false;
};

// Makes descriptors 0, 1 and 2 open, on /dev/null where one is closed, so
// that no file opened later takes the place of standard output or error.
// Returns which were closed: what is written to one of them now goes
// nowhere. Called first thing in main.
ClosedStandardDescriptors openStandardDescriptors();

// An output about to be opened for writing.
struct OutputRequest {
  std::string_view label;    // "text report", "HTML report"
  std::string_view setting;  // "OUTPUT_TEXT_FILENAME": named when the name is unusable
  std::string name;          // as it will be opened; "-" is standard output
  // The stop when it cannot be opened: standard error, run-log line.
  std::string openMessage;
  std::string openLogLine;
  // Compared like every output, but neither locked nor emptied, and one
  // that cannot be opened gets -1 instead of a stop: a database that the
  // run writes later through its own locks and transactions.
  bool keepContents = false;
  // Only looked at, as the file stands: never created, opened for writing,
  // locked or emptied; a missing one is compared with nothing and gets -1.
  // For a file replaced whole by a rename of a new file, which the run
  // creates only then.
  bool lookOnly = false;
};

// An output the run has written already, which a later one may not land
// on.
struct WrittenOutput {
  std::string label;  // as OutputRequest::label
  std::string name;   // "-" is standard output
  FileId id;
};

// What no output may be written over, and how long to wait for an output
// another run holds.
struct OutputGuards {
  std::vector<FileId> logFiles;         // the logs read
  std::optional<FileId> configuration;  // the configuration file read
  std::optional<FileId> runLog;
  int standardOutput = -1;  // the descriptor "-" writes to; -1 when it is no file
  std::chrono::milliseconds lockWait{60'000};
  // Standard output was closed when the program started: "-" cannot be
  // written and fails to open with EBADF.
  bool standardOutputClosed = false;
  // The run's outputs written before these (see writtenOutputs).
  std::vector<WrittenOutput> written;
};

// The regular files `outputs` lead to now, without opening any for
// writing: those that are missing or no regular file are left out. "-" is
// the file of guards.standardOutput.
std::vector<WrittenOutput> writtenOutputs(const std::vector<OutputRequest>& outputs,
                                          const OutputGuards& guards);

// Opens every output; "-" gets -1, any other one a descriptor of its own,
// emptied, locked until it is closed. Raises FatalStop, with nothing
// created or emptied, for a name holding a NUL byte, an output on a kept
// file or on another output, an output another run keeps locked longer than
// guards.lockWait, and an output that cannot be opened (its own message and
// errno; "-" on a standard output closed at the start cannot be). The
// outputs are taken in order, and a collision wins over a failed open.
// `refused`, when given, gets the place of the output a stop is about
// (of two that are the same file, the later one).
std::vector<int> openOutputFiles(const std::vector<OutputRequest>& outputs,
                                 const OutputGuards& guards, std::size_t* refused = nullptr);

}  // namespace loom
