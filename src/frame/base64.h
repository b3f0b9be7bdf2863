// Base64 as update signatures and the built-in public key are written:
// standard alphabet, no padding, no line breaks.
// Platform-free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Decodes `length` characters of standard-alphabet Base64 written without
// padding. Nothing is rejected: every byte outside the alphabet ("=" and
// line breaks included) is read as the value 128, so a padded or broken
// text decodes to other bytes or another length and fails the signature
// check later. The result holds floor(6 * length / 8) bytes; a trailing
// group of one to three characters contributes the bytes they complete.
// Returns false only when the buffer cannot be allocated.
bool Base64Decode(const char* text, std::size_t length, std::vector<uint8_t>& out);

// The form Base64Decode reads back: standard alphabet, no padding, no line
// breaks. Used by the publishers' tools.
std::string Base64EncodeUnpadded(const uint8_t* bytes, std::size_t length);
