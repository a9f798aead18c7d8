#pragma once
// How the report writes numbers and names: byte counts with "." between
// thousands, shares of the grand total, padded fields, the 29-byte cut of
// names in the text report and the escaping of input text in HTML.

#include <string>
#include <string_view>

namespace loom {

// The C library's "%.15g" rendering of a byte count. Also the key text of
// a top-ten group.
std::string textForm(double bytes);

// The text form with "." after every third digit, counted from the right
// end of every run of digits: 1234567 -> "1.234.567",
// 1234567890123456 -> "1.23.456.789.012.346e+15".
std::string formatByteCount(double bytes);
std::string formatByteCount(std::string_view textForm);

// formatByteCount(bytes) in a buffer of its own: a big LONG report writes
// millions of them, and none needs the heap.
class ByteCountText {
 public:
  explicit ByteCountText(double bytes);
  std::string_view view() const { return std::string_view(text_, size_); }

 private:
  // "%.15g" gives at most 23 characters, and the dots add fewer than 10.
  char text_[40];
  std::size_t size_ = 0;
};

// Share of `value` in `total`, in percent. The division comes first; the
// order decides the last bit and so, at a rounding boundary, the printed
// second decimal. A total of 0 gives 0. A sum past the range of a double
// is infinite, and so is its total: its share is then 100, every finite
// sum's 0, never NaN.
double percentOfTotal(double value, double total);

// value / most, for drawing a bar against the largest one: an infinite
// value of an infinite largest is 1, as for the share.
double fractionOf(double value, double most);

// Appends `text` right-aligned in `width` columns; a longer text is
// appended whole and widens the line.
void appendRight(std::string& out, std::string_view text, std::size_t width);

// Appends the share as "%6.2f".
void appendPercent(std::string& out, double percent);

// A name in a 30-column field of the text report that must leave at least
// one space in front of it: its first 29 bytes.
inline std::string_view cutName(std::string_view name) { return name.substr(0, 29); }

// Appends input text for the HTML report: & < > " ' as entities, so that a
// host name or a log field cannot inject markup.
void appendHtml(std::string& out, std::string_view text);

}  // namespace loom
