// Small helpers shared by table-driven tests.
#pragma once

#include <cctype>
#include <string>

#include "platform/Errors.h"

namespace qv::test {

// The message of the qv::Error that fn throws, or "" when it throws none.
template <typename Fn>
std::string ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const qv::Error& e) {
        return e.what();
    }
    return "";
}

// A parameterised test's name made of its case's description (the case's `what` field).
struct CaseName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name + "_" + std::to_string(info.index);
    }
};

}  // namespace qv::test
