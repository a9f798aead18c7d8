#pragma once
// Views over the history tables of a PostgreSQL database for dashboards
// and ad-hoc SQL: router names, keys and services as text, full keys for
// the bounded ones (long_keys), days as dates where the calendar has them,
// the tables by name. Replaced (CREATE OR REPLACE) whenever the schema is
// created or migrated, so they always match the tables.
//
// loom_text(bytea): the bytes as text when they are well-formed UTF-8
// without a NUL byte, else in bytea's escape form (a byte outside printable
// ASCII as \ooo, a backslash doubled), so that no text from a log can fail
// a query.

namespace loom {

inline constexpr const char* kServerHistoryViewsSql = R"sql(
CREATE OR REPLACE FUNCTION loom_text(b bytea) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
  SELECT CASE
    WHEN position('\x00'::bytea IN b) = 0
     AND convert_from(b, 'LATIN1') ~ ('^(?:[\x01-\x7f]|[\xc2-\xdf][\x80-\xbf]'
         '|\xe0[\xa0-\xbf][\x80-\xbf]|[\xe1-\xec\xee\xef][\x80-\xbf]{2}'
         '|\xed[\x80-\x9f][\x80-\xbf]|\xf0[\x90-\xbf][\x80-\xbf]{2}'
         '|[\xf1-\xf3][\x80-\xbf]{3}|\xf4[\x80-\x8f][\x80-\xbf]{2})*$')
    THEN convert_from(b, 'UTF8')
    ELSE encode(b, 'escape')
  END
$fn$;
CREATE OR REPLACE FUNCTION loom_day(day text) RETURNS date
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
  SELECT CASE WHEN day >= '0001' THEN day::date END
$fn$;
CREATE OR REPLACE FUNCTION loom_table(tbl integer) RETURNS text
LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $fn$
  SELECT (ARRAY['source_address', 'destination_address', 'source_interface',
                'destination_interface'])[tbl + 1]
$fn$;
CREATE OR REPLACE VIEW history_routers AS
  SELECT loom_text(router) AS router, min(loom_day(day)) AS first_day,
         max(loom_day(day)) AS last_day, sum(bytes) AS bytes
  FROM days GROUP BY router;
CREATE OR REPLACE VIEW history_days AS
  SELECT loom_text(router) AS router, loom_day(day) AS day, bytes, records, thinned
  FROM days;
CREATE OR REPLACE VIEW history_day_hours AS
  SELECT loom_text(router) AS router, loom_day(day) AS day, hour,
         loom_day(day) + make_interval(hours => hour) AS time, bytes
  FROM day_hours;
CREATE OR REPLACE VIEW history_day_services AS
  SELECT loom_text(s.router) AS router, loom_day(s.day) AS day,
         loom_text(coalesce(l.full_key, s.service)) AS service, s.bytes
  FROM day_services s LEFT JOIN long_keys l ON l.key = s.service;
CREATE OR REPLACE VIEW history_day_keys AS
  SELECT loom_text(k.router) AS router, loom_day(k.day) AS day, loom_table(k.tbl) AS kind,
         loom_text(coalesce(l.full_key, k.key)) AS key, k.bytes
  FROM day_keys k LEFT JOIN long_keys l ON l.key = k.key;
CREATE OR REPLACE VIEW history_day_hosts AS
  SELECT loom_text(h.router) AS router, loom_day(h.day) AS day,
         loom_text(coalesce(l.full_key, h.host)) AS host, h.sent, h.received,
         h.sent + h.received AS bytes
  FROM day_hosts h LEFT JOIN long_keys l ON l.key = h.host;
CREATE OR REPLACE VIEW history_month_keys AS
  SELECT loom_text(k.router) AS router, k.month, loom_table(k.tbl) AS kind,
         loom_text(coalesce(l.full_key, k.key)) AS key, k.bytes
  FROM month_keys k LEFT JOIN long_keys l ON l.key = k.key;
)sql";

}  // namespace loom
