#pragma once
// Writing one run into a shared PostgreSQL history database: the same
// tables and rules as the embedded file (history_writer.h), with the rows
// sent by COPY and the rollups summed by the server.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "history/run_history.h"

namespace loom {

// How long a run waits for another run of the same router (which holds
// the router's lock for its whole transaction) before it gives up.
inline constexpr std::chrono::milliseconds kServerRouterWait = std::chrono::minutes(10);

// `dropBefore`: the ISO day before which retention drops the day_keys and
// day_hours, none without retention. The days of `run` are valid ISO
// dates. Throws HistoryError; then nothing of the run is kept.
std::size_t writeRunHistoryToServer(const std::string& uri, const RunHistory& run,
                                    const std::optional<std::string>& dropBefore,
                                    std::chrono::milliseconds routerWait,
                                    const std::function<void()>& insideTransaction);

}  // namespace loom
