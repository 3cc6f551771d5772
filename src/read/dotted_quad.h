// IPv4 addresses in the dotted forms that the runtime's inet_addr accepts.
#pragma once

#include <cstdint>

/// Reads an IPv4 address written as one to four numbers (decimal, 0x hexadecimal or 0 octal)
/// separated by dots; the last number fills the bits the earlier ones left. Returns 1 with
/// `address` set in network byte order, or 0 with `address` untouched.
int parse_dotted_quad(const char* text, uint32_t* address);
