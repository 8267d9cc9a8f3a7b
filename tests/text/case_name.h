// Names each table row of a parameterised test after its `name` field.
#pragma once

#include <string>

#include <gtest/gtest.h>

namespace karvelo {

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const
    {
        return info.param.name;
    }
};

}  // namespace karvelo
