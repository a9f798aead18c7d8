#pragma once
// The files of a run's documents while they are open.

#include <memory>

#include "output/sink.h"

namespace loom {

// The open documents. A name of "-" writes to standard output.
struct DocumentFiles {
  Sink* TXTOUTFILE = nullptr;
  Sink* HTMOUTFILE = nullptr;
  Sink* JSONOUTFILE = nullptr;
  Sink* CSVOUTFILE = nullptr;
  Sink* DASHOUTFILE = nullptr;
  std::unique_ptr<FdSink> ownedText;
  std::unique_ptr<FdSink> ownedHtml;
  std::unique_ptr<FdSink> ownedJson;
  std::unique_ptr<FdSink> ownedCsv;
  std::unique_ptr<FdSink> ownedDashboard;
};

}  // namespace loom
