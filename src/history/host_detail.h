#pragma once
// The packed form of a local host's day in the history (the day_hosts
// columns hours, services and partners), written by both stores and read
// back by the reader. Packed, a host's day is one row instead of some
// sixty: a year of a network's hosts stays a fraction of the day_keys it
// sits beside.
//
//   hours     3 bytes, little-endian: bit h set when hour h has bytes;
//             then, for each set bit in ascending hour, its bytes
//   services  for each service: its text's length (LEB128, 7 bits a byte,
//   partners  low bits first), the text's bytes, and its bytes
//
// Every "bytes" is an IEEE 754 double of 8 bytes, little-endian. The
// lists are stored in the order handed in (ascending by text); an empty
// list is an empty value.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "history/run_history.h"

namespace loom {

std::string packHours(const std::array<double, 24>& hours);
std::string packKeyBytes(const std::vector<KeyBytes>& list);

// The hours, or the entries one by one (`onEntry(text, bytes)`, the text a
// view into `packed`); false when the value is not of this form (a
// damaged row), after the entries that could be read.
bool unpackHours(std::string_view packed, std::array<double, 24>& hours);
template <typename OnEntry>
bool unpackKeyBytes(std::string_view packed, OnEntry&& onEntry);

// --- The parts both directions share -------------------------------------------

namespace packing {

void putDouble(std::string& out, double value);
// Reads a double at `at`, moving it on; false when fewer than 8 bytes are left.
bool getDouble(std::string_view in, std::size_t& at, double& value);
// Reads a LEB128 length at `at`; false when it runs off the end or past
// what the value holds.
bool getLength(std::string_view in, std::size_t& at, std::size_t& length);

}  // namespace packing

template <typename OnEntry>
bool unpackKeyBytes(std::string_view packed, OnEntry&& onEntry) {
  std::size_t at = 0;
  while (at < packed.size()) {
    std::size_t length = 0;
    if (!packing::getLength(packed, at, length)) return false;
    const std::string_view text = packed.substr(at, length);
    at += length;
    double bytes = 0;
    if (!packing::getDouble(packed, at, bytes)) return false;
    onEntry(text, bytes);
  }
  return true;
}

}  // namespace loom
