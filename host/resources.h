// The two resources a host reads before it calls the module: the plug-in
// property list ("PIPL") and the scripting terminology ("AETE").
#pragma once

#include <cstdint>
#include <vector>

namespace velmark {

const std::vector<uint8_t>& PiplResource();
const std::vector<uint8_t>& AeteResource();

// The bytes of resource (type, id), or null; *size receives the count.
const unsigned char* FindResource(unsigned int type, int id, unsigned int* size);

}  // namespace velmark
