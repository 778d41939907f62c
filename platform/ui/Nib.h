#pragma once
// Interface files as code: a builder registered by name creates a screen's
// or a cell's objects, wires them to the owner's outlets and actions, and
// returns its top-level objects in order.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Touch.h"

namespace ui {

using NibObjects = std::vector<std::shared_ptr<Responder>>;

class Nib {
public:
    // owner: the controller (or other object) whose outlets it fills; may be nullptr.
    using Builder = std::function<NibObjects(Responder* owner)>;

    static void registerBuilder(const std::string& name, Builder builder);
    static void unregisterBuilder(const std::string& name);
    static bool exists(const std::string& name);
    static std::vector<std::string> names();
    // Empty when no builder has that name.
    static NibObjects load(const std::string& name, Responder* owner);
    // Times the name was loaded.
    static int loadCount(const std::string& name);

    // The first top-level object of class T.
    template <class T>
    static std::shared_ptr<T> firstOfClass(const std::string& name, Responder* owner = nullptr)
    {
        for (auto& o : load(name, owner))
            if (auto t = std::dynamic_pointer_cast<T>(o))
                return t;
        return nullptr;
    }
};

} // namespace ui
