/*
 * Hands the entry rows of a table to each lane's listeners, with one thread per lane beyond the
 * first, and joins them before raising a failure.
 */
#include "figures/entry_walk.h"

#include <exception>
#include <thread>

namespace loom {

namespace {

void walkLane(const TrafficTable& table, const EntryLane& lane) {
  for (const TrafficRow& row : table.rows()) {
    if (row.key() == SUMME) continue;
    for (EntryListener* listener : lane) listener->entry(row.key(), row);
  }
  for (EntryListener* listener : lane) listener->endEntries();
}

}  // namespace

void walkEntries(const TrafficTable& table, const std::vector<EntryLane>& lanes) {
  if (lanes.empty()) return;
  if (lanes.size() == 1) return walkLane(table, lanes.front());
  table.rows();  // sorts the table once, before several threads read it
  // One slot per lane, sized before the threads start, so each thread writes only its own and
  // needs no lock.
  std::vector<std::exception_ptr> failures(lanes.size());
  std::vector<std::thread> workers;
  workers.reserve(lanes.size() - 1);
  for (std::size_t i = 1; i < lanes.size(); ++i) {
    workers.emplace_back([&, i] {
      try {
        walkLane(table, lanes[i]);
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
  }
  try {
    walkLane(table, lanes.front());
  } catch (...) {
    // Kept for later, since destroying a joinable std::thread ends the program.
    failures.front() = std::current_exception();
  }
  for (std::thread& worker : workers) worker.join();
  // When several lanes fail, the lowest lane's failure is raised and the others are dropped.
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace loom
