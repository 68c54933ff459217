// Type description records spelled out in tests: a member of a kind, a name, a referenced type
// and an array width, and the record that ends a description.
#ifndef ORVANE_TESTS_TYPE_DEFINITIONS_H
#define ORVANE_TESTS_TYPE_DEFINITIONS_H

#include <cstdint>

#include "orvane/types.h"

namespace orvane_test {

using Def = orvane_data_type_definition;

constexpr Def M(int32_t kind, const char* name, Def* type = nullptr, int32_t width = 0) {
    return {kind, name, type, width, {0, 0, 0}, 0};
}
constexpr Def End() {
    return M(OrvaneEndMember, nullptr);
}

}  // namespace orvane_test

#endif  // ORVANE_TESTS_TYPE_DEFINITIONS_H
