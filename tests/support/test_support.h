#pragma once
// Everything the tests share, in one include: temporary files, the fake
// name lookup, whole runs in this process, accounting lines, the program's
// fixed messages, and the accounting and report fixtures.
//   files.h             readFile, writeFile, fileExists, TempDir
//   fake_name_lookup.h  FakeNameLookup
//   in_process_run.h    InProcessRun, kFakeDate, runLogBlock, runLogTail, lastRunLogLine
//   configured_run.h    ConfiguredRun: a run on a configuration and a log in its directory
//   acct_line.h         acctLine, kExampleLine
//   compressors.h       compressed: a text as a gzip, zstd, xz or bzip2 file
//   messages.h          the program's fixed texts
//   log_run.h           acctest::LogRun, acctest::dump
//   report_fixture.h    reporttest::ReportFixture, splitLines, lines
//   golden.h            reporttest::matchesGolden
//   scoped_env.h        ScopedZone, ScopedDirectory

#include "run/driver.h"
#include "support/acct_line.h"
#include "support/compressors.h"
#include "support/configured_run.h"
#include "support/fake_name_lookup.h"
#include "support/files.h"
#include "support/golden.h"
#include "support/in_process_run.h"
#include "support/log_run.h"
#include "support/messages.h"
#include "support/report_fixture.h"
#include "support/scoped_env.h"
