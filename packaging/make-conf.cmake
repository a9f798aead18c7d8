# Makes /etc/loomtabulator.conf of the package from the sample
# configuration: cmake -DSAMPLE=... -DOUT=... -P make-conf.cmake
#
# The sample's keys and explanations are kept as they are, so a key added
# to the sample is in the installed file too; its header is replaced, and
# the lines below are set for a nightly run from /var/lib/loomtabulator.
# A line the sample no longer has is simply not set (package-test.sh tells).

file(READ "${SAMPLE}" text)
string(FIND "${text}" "\n# ----" body_start)
if(body_start LESS 0)
  message(FATAL_ERROR "${SAMPLE}: no section line")
endif()
string(SUBSTRING "${text}" ${body_start} -1 body)

set(header [=[
# /etc/loomtabulator.conf - configuration of loomtabulator
#
# Read by loomtabulator unless -c names another file, by the nightly run
# (loomtabulator.timer, or the line in /etc/cron.d/loomtabulator; its log
# files are named in /etc/default/loomtabulator) and by
# "loomtabulator-history -c /etc/loomtabulator.conf". Every key is
# described in loomtabulator.conf(5).
#
# Before the first run, set NETS_TO_ACCOUNT and BRICK_NAME below. As they
# stand, the reports of a day go to /var/lib/loomtabulator/
# (loomtabulator-DD.MM.YYYY.txt and .html), its figures to the history
# /var/lib/loomtabulator/history.sqlite, and a block of lines per run to the
# run log /var/log/loomtabulator.log: look there after editing this file.
#
# Syntax: one "KEY = VALUE" per line. A "#" starts a comment anywhere in a
# line, so no value can contain "#". Keys are written in capitals exactly
# as below; unknown keys are ignored. When a key occurs twice, the last
# line wins. Keys that are commented out take their default.
#
# The command-line options -l, -f and -d override OUTPUT_LEVEL,
# OUTPUT_FORMAT and the three ACC_DATE_* keys; the nightly run sets -d to
# the day before.
]=])

# replace(FROM TO): FROM is a whole line of the sample.
function(replace from to)
  string(REPLACE "\n${from}\n" "\n${to}\n" result "${body}")
  set(body "${result}" PARENT_SCOPE)
endfunction()

replace("NETS_TO_ACCOUNT = 192.168.1.0/24, 192.168.2.0:255.255.255.0" [=[
#
# Put your own networks here: the addresses of your LAN(s) behind the
# router, such as 192.168.1.0/24. As installed, every private network is
# counted, which fits most LANs but lumps them together.
NETS_TO_ACCOUNT = 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16]=])

replace("#BRICK_NAME = gw1" [=[
#
# Put your router's name here, as it stands in its syslog lines after the
# time stamp ("gw1" in "Jan 15 10:42:07 gw1 ACCT: INET: ..."). As long as
# it is commented out, the lines of every router in the log are counted
# together, and every run log says so.
#BRICK_NAME = gw1]=])

replace("#OUTPUT_FORMAT = BOTH" "OUTPUT_FORMAT = BOTH")
replace("#OUTPUT_LEVEL = SHORT" "OUTPUT_LEVEL = SHORT")
replace("#SERVICES_WATERMARK = 1" "SERVICES_WATERMARK = 0.5")

replace("#HISTORY_DATABASE = /var/lib/loomtabulator/history.db" [=[
#
# A postgresql:// URI lets the nightly service reach the network; run
# "systemctl daemon-reload" after changing this line. A file outside
# /var/lib/loomtabulator needs a drop-in for the service, as its comments
# tell ("systemctl cat loomtabulator.service"); so do reports elsewhere.
HISTORY_DATABASE = /var/lib/loomtabulator/history.sqlite]=])

replace("#OUTPUT_PROMETHEUS_FILENAME = /var/lib/prometheus/node-exporter/loomtabulator.prom"
  [=[
#
# The directory the node exporter's textfile collector reads on Debian;
# the package creates it, so the metrics are there once an exporter is.
OUTPUT_PROMETHEUS_FILENAME = /var/lib/prometheus/node-exporter/loomtabulator.prom]=])

replace("#RESOLVE_SRC_IP = YES" [=[
#
# YES lets the nightly service reach the network; run
# "systemctl daemon-reload" after changing these two lines.
RESOLVE_SRC_IP = NO]=])
replace("#RESOLVE_DEST_IP = NO" "RESOLVE_DEST_IP = NO")

file(WRITE "${OUT}" "${header}${body}")
