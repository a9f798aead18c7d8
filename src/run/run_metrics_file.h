#pragma once
// The metrics file of a run (OUTPUT_PROMETHEUS_FILENAME): the run's figures
// for a collector that reads a directory of such files. It is written
// whole or not at all: a new file beside it renamed into its place, so a
// reader never sees half of one. Like every output it may not be a file
// the run reads or keeps, nor another of its outputs. A run that stops on
// a fault after its configuration was read still writes it, saying it did
// not succeed, unless the stop refused this very file.

#include <optional>

#include "output/output_files.h"
#include "run/context.h"

namespace loom {

// The metrics file as an output the documents are opened with: compared
// with the inputs and the other outputs, but only looked at (it is
// replaced whole at the end, and only then created).
std::optional<OutputRequest> metricsOutput(const RunOptions& options);

// Stops the run, before any other output is opened, when the metrics file
// could not be replaced at the end: its directory takes no new file, the
// name holds a directory, device, FIFO or socket, or it is "-" and standard
// output was closed at the start. Creates nothing at the name.
void checkMetricsOutput(const OutputRequest& request, const OutputGuards& guards);

// Writes the file when the configuration names one and it is not written
// yet: `succeeded` says whether the run did all it should. A file that
// cannot be written is told on standard error and in the run log's
// metricsLine, and sets metricsError.
void writeRunMetrics(RunContext& ctx, bool succeeded);

}  // namespace loom
