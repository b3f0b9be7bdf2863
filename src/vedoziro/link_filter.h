// Which link addresses may be handed to the shell.
#pragma once

#include <string>

namespace vedoziro {

// True for web addresses only: "http://", "https://" and "mailto:" (scheme
// in any case). A file path, a UNC name or any other scheme would let a link
// in a fetched answer start a program, so those are refused.
bool IsWebAddress(const std::string& url);

}  // namespace vedoziro
