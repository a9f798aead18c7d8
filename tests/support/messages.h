#pragma once
// The program's fixed texts that tests and fuzz targets compare output
// with, each written once. Texts that carry a run's values (a path, a
// count, a date) are built where they are used.

#include <string>

namespace loomtest {

// Command line
inline const std::string kNoLogfileMessage =
    "No logfile to analyze. Usage: loomtabulator [options] logfile\n"
    "Use loomtabulator -? for help\n";

// Run log: the frame of a run's block, and the stop when it cannot be opened
inline const std::string kStartLinePrefix = "LOOMtabulator is starting the accounting-process at ";
inline const std::string kEndLinePrefix = "LOOMtabulator has ended the accounting-process at ";
inline const std::string kSeparatorLine = std::string(79, '-') + "\n";
inline const std::string kFinishedPrefix = "LOOMtabulator has finished accounting";
inline const std::string kRunLogUnopenableMessage =
    "Error. Cannot create/append my logfile /var/log/loomtabulator.log\n";

// Configuration: the stop without networks to account (standard error,
// run log), then the run-log lines of keys left out or set wrong
inline const std::string kNoNetsMessage =
    "Sorry, but without any NETS_TO_ACCOUNT there is no work to do.\n";
inline const std::string kNoNetsLog = "No NETS_TO_ACCOUNT specified so there is no work to do.\n";
inline const std::string kNoBrickWarning =  // two lines
    "Warning: No BRICK_NAME defined. I will use any accounting information found in the "
    "logfile.\n"
    "         This might probably mix up your statistics. You have been warned\n";
inline const std::string kNoFormatWarning =
    "Warning: No OUTPUT_FORMAT defined. Defaulting to TEXT\n";
inline const std::string kNoLevelWarning =
    "Warning: No OUTPUT_LEVEL defined. Defaulting to COMPACT\n";
inline const std::string kNoWatermarkWarning =
    "Warning: SERVICES_WATERMARK not set. Defaulting to 0.5\n";
inline const std::string kBadWatermarkWarning =
    "Warning: Illegal value for SERVICES_WATERMARK defined. Setting it to 0.5\n";
inline const std::string kNoTextNameLine =
    "No OUTPUT_TEXT_FILENAME defined. Defaulting to ./loomtabulator.txt\n";
inline const std::string kNoHtmlNameLine =
    "No OUTPUT_HTML_FILENAME defined. Defaulting to ./loomtabulator.html\n";
inline const std::string kNoSrcResolveWarning =
    "Warning: No RESOLVE_SRC_IP defined. Defaulting to NO\n";
inline const std::string kNoDestResolveWarning =
    "Warning: No RESOLVE_DEST_IP defined. Defaulting to NO\n";

// Reading the log: the stop without a matched record (standard error,
// run log), malformed network entries and patterns (both streams), a log
// that breaks off
inline const std::string kNoRecordMessage =
    "Sorry, but the logfile doesn't contain any accounting information\n";
inline const std::string kNoRecordLog =
    "Sorry but your logfile does not contain any accounting information. Exiting.\n";
inline const std::string kBadAccountNets =
    "Error: Incorrect syntax/value for NETS_TO_ACCOUNT. Exiting.\n";
inline const std::string kBadDropNets =
    "Error: Incorrect syntax/value for NETS_TO_DROP. Exiting.\n";
inline const std::string kBadRouterPattern =
    "Error: Incorrect regular expression for BRICK_NAME. Exiting.\n";
inline const std::string kBadDatePattern =
    "Error: Incorrect regular expression for the date. Exiting.\n";
// A log that cannot be read to its end: "Error reading PATH: FAULT", then
// the run goes on.
inline const std::string kReadErrorPrefix = "Error reading ";

// Reports: their last lines, and the stops when one cannot be opened or
// written (standard error, run log)
inline const std::string kTextTrailer = "End of the LOOMtabulator accounting reports\n\n";
inline const std::string kHtmlTrailer = "</BODY>\n</HTML>\n";
inline const std::string kTextOpenMessage =
    "Couldn't open text-output-file for writing. Not enough rights? Exiting...\n";
inline const std::string kTextOpenLog =
    "Could not open txt-output file for writing. Not enough rights? Exiting.\n";
inline const std::string kHtmlOpenMessage =
    "Couldn't open html-output-file for writing. Not enough rights? Exiting...\n";
inline const std::string kHtmlOpenLog =
    "Could not open html-output file for writing. Not enough rights? Exiting.\n";
inline const std::string kTextWriteMessage =
    "Couldn't write text-output-file completely. Disk full? Exiting...\n";
inline const std::string kTextWriteLog = "Could not write txt-output file completely. Exiting.\n";
inline const std::string kHtmlWriteMessage =
    "Couldn't write html-output-file completely. Disk full? Exiting...\n";
inline const std::string kHtmlWriteLog = "Could not write html-output file completely. Exiting.\n";

}  // namespace loomtest
