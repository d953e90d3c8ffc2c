#pragma once

// A small type-keyed registry of the remote-configuration module's long-lived
// objects: instances, and factories that make their object on first use.

#include <QString>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>

#include "common/type_name.h"

namespace kestivo::account {

class ServiceLocator {
public:
    template <typename T> static void registerSingleton(std::shared_ptr<T> instance)
    {
        instances()[typeid(T)] = std::move(instance);
    }

    template <typename T> static void registerLazySingleton(std::function<std::shared_ptr<T>()> factory)
    {
        factories()[typeid(T)] = [factory = std::move(factory)]() -> std::any {
            std::shared_ptr<T> made = factory();
            instances()[typeid(T)] = made;
            factories().erase(typeid(T));
            return made;
        };
    }

    /// Throws std::runtime_error for a type that was never registered.
    template <typename T> static std::shared_ptr<T> get()
    {
        if (const auto it = instances().find(typeid(T)); it != instances().end())
            return std::any_cast<std::shared_ptr<T>>(it->second);
        if (const auto it = factories().find(typeid(T)); it != factories().end()) {
            auto factory = it->second; // erases itself
            return std::any_cast<std::shared_ptr<T>>(factory());
        }
        throw std::runtime_error(("Service of type " + typeNameText<T>() + " is not registered").toStdString());
    }

    static void reset()
    {
        instances().clear();
        factories().clear();
    }

private:
    static std::map<std::type_index, std::any>& instances();
    static std::map<std::type_index, std::function<std::any()>>& factories();
};

} // namespace kestivo::account
