// A designer field naming a template (by name, or by resource path such as "Prefabs/Container").
#pragma once

#include <string>

namespace rs {

struct TemplateRef {
    std::string name;
    bool empty() const { return name.empty(); }
    bool operator==(const TemplateRef&) const = default;
};

}  // namespace rs
