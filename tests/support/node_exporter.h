#pragma once
// A real metrics exporter for the tests: Debian's prometheus-node-exporter
// started on 127.0.0.1 with only its textfile collector, reading a
// directory of the test's own, stopped at destruction. Skipped (reason())
// when it is not installed; scripts/install-deps.sh installs it.

#include <string>
#include <sys/types.h>

namespace loomtest {

class NodeExporter {
 public:
  // Reads the metrics files in `textfileDir`.
  explicit NodeExporter(const std::string& textfileDir);
  ~NodeExporter();
  NodeExporter(const NodeExporter&) = delete;
  NodeExporter& operator=(const NodeExporter&) = delete;

  // Why there is no exporter; empty when it runs.
  const std::string& reason() const { return reason_; }
  // The body of GET /metrics; empty on failure.
  std::string scrape() const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  std::string reason_;
};

}  // namespace loomtest
