#include "history_tool/history_prometheus.h"

#include <vector>

#include "history_query/iso_day.h"
#include "output/prometheus_text.h"

namespace loom {

namespace {

// The labels every series starts with.
struct BaseLabels {
  BaseLabels(const std::string& router, const DayRange& range)
      : router(router), period(isoDay(range.first) + ".." + isoDay(range.last)) {}
  std::vector<MetricLabel> with(std::initializer_list<MetricLabel> more) const {
    std::vector<MetricLabel> labels{{"router", router}, {"period", period}};
    labels.insert(labels.end(), more.begin(), more.end());
    return labels;
  }
  const std::string& router;
  std::string period;
};

void overSeries(PrometheusText& out, const BaseLabels& base, std::string_view kind,
                const std::vector<KeyTotal>& over) {
  out.family("loomtabulator_history_over_limit_bytes", "gauge",
             "Bytes in the period of each key above the --over limit (all its bytes, not the "
             "excess).");
  for (const KeyTotal& k : over) out.sample(base.with({{"kind", kind}, {"key", k.key}}), k.bytes);
}

// The services of a period, a host or a group: the busiest --top, and the
// rest as one service "other", so a store of many services stays a few
// series, as the run's own metrics do.
void serviceSeries(PrometheusText& out, const std::vector<MetricLabel>& base,
                   const std::vector<NamedService>& services, std::size_t top) {
  std::vector<LabelledValue> entries;
  entries.reserve(services.size());
  for (const NamedService& s : services) entries.push_back({s.key, s.bytes});
  boundedSeries(out, base, "service", std::move(entries), top, "other");
}

// One ranked list of a host or group: its partners, a group's hosts.
void rankedSeries(PrometheusText& out, const BaseLabels& base, std::string_view kind,
                  std::string_view name, std::string_view list,
                  const std::vector<TopEntry>& entries) {
  std::size_t rank = 0;
  for (const TopEntry& e : entries) {
    const std::string rankText = std::to_string(++rank);
    out.sample(base.with({{"kind", kind}, {"name", name}, {"list", list}, {"rank", rankText},
                          {"key", e.key}}),
               e.bytes);
  }
}

}  // namespace

std::string historyPrometheus(const HistoryDocument& doc) {
  const PeriodFigures& f = doc.figures;
  const BaseLabels base(f.router, f.range);
  PrometheusText out;
  out.family("loomtabulator_history_traffic_bytes", "gauge",
             "Bytes of every accounted connection of the stored days of the period.");
  out.sample(base.with({}), f.totalBytes);
  out.family("loomtabulator_history_stored_days", "gauge",
             "Days of the period with stored figures.");
  out.sample(base.with({}), static_cast<double>(f.storedDays));
  out.family("loomtabulator_history_service_traffic_bytes", "gauge",
             "Bytes of the busiest services in the period; the others as service other.");
  serviceSeries(out, base.with({}), doc.services, doc.top);
  out.family("loomtabulator_history_top_traffic_bytes", "gauge",
             "Bytes of the top entries of each table in the period, by rank.");
  for (std::size_t t = 0; t < f.tables.size(); ++t) {
    std::size_t rank = 0;
    for (const TopEntry& e : f.tables[t]) {
      const std::string rankText = std::to_string(++rank);
      out.sample(base.with({{"table", historyTableName(t)}, {"rank", rankText}, {"key", e.key}}),
                 e.bytes);
    }
  }
  if (doc.overLimit) {
    overSeries(out, base, f.prefix ? "source_network" : "source_address", f.over);
  }
  return out.text();
}

std::string historyPrometheus(const HostDocument& doc) {
  const HostFigures& f = doc.figures;
  const BaseLabels base(f.router, f.range);
  const std::string_view kind = doc.group ? "group" : "host";
  PrometheusText out;
  out.family("loomtabulator_history_host_sent_bytes", "gauge",
             "Bytes a host (or a group's hosts) sent in the period.");
  out.sample(base.with({{"kind", kind}, {"name", f.name}}), f.sent);
  out.family("loomtabulator_history_host_received_bytes", "gauge",
             "Bytes a host (or a group's hosts) received in the period.");
  out.sample(base.with({{"kind", kind}, {"name", f.name}}), f.received);
  out.family("loomtabulator_history_host_days_without_detail", "gauge",
             "Stored days of the period without host detail (older stores, retention).");
  out.sample(base.with({{"kind", kind}, {"name", f.name}}),
             static_cast<double>(f.daysWithoutDetail));
  out.family("loomtabulator_history_host_service_traffic_bytes", "gauge",
             "Bytes of the busiest services of the host or group in the period; the others as "
             "service other.");
  serviceSeries(out, base.with({{"kind", kind}, {"name", f.name}}), doc.services, doc.top);
  out.family("loomtabulator_history_host_top_bytes", "gauge",
             "Bytes of the top partners (and a group's top hosts) in the period, by rank.");
  rankedSeries(out, base, kind, f.name, "partners", f.partners);
  if (doc.group) rankedSeries(out, base, kind, f.name, "hosts", f.hosts);
  if (doc.overLimit) overSeries(out, base, kind, overLimit(doc));
  return out.text();
}

std::string historyPrometheus(const GroupsDocument& doc) {
  const GroupsFigures& f = doc.figures;
  const BaseLabels base(f.router, f.range);
  PrometheusText out;
  out.family("loomtabulator_history_group_sent_bytes", "gauge",
             "Bytes the hosts of each group sent in the period.");
  for (const HostFigures& g : f.groups) out.sample(base.with({{"group", g.name}}), g.sent);
  out.family("loomtabulator_history_group_received_bytes", "gauge",
             "Bytes the hosts of each group received in the period.");
  for (const HostFigures& g : f.groups) out.sample(base.with({{"group", g.name}}), g.received);
  if (doc.overLimit) overSeries(out, base, "group", overLimit(doc));
  return out.text();
}

}  // namespace loom
