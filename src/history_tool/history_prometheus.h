#pragma once
// The period's figures as metrics in the text format that Prometheus
// scrapes (--format prometheus), for a textfile collector or a push: the
// total, the stored days, the services, the top entries of each table and,
// with --over, what is above the limit; for a host or a group its sent and
// received bytes, services and top partners (a group's top hosts); for
// every group each group's sent and received bytes. Every series carries
// the router and the period ("YYYY-MM-DD..YYYY-MM-DD"); the lists are
// those of the documents, so --top bounds them, and the services are the
// busiest --top with the rest as one series.

#include <string>

#include "history_tool/history_document.h"
#include "history_tool/host_document.h"

namespace loom {

std::string historyPrometheus(const HistoryDocument& doc);
std::string historyPrometheus(const HostDocument& doc);
std::string historyPrometheus(const GroupsDocument& doc);

}  // namespace loom
