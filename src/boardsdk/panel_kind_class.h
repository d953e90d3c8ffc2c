#pragma once

// The per-kind classes of the API families differ only in what their
// constructor hands the shared base (a dialect of prefixes and reading rules,
// or the kind's panel clients); one line declares each.

#include "boardsdk/http_service.h"

#include <memory>

/// class Name : public Base, constructed over the SDK's transport `http`;
/// the remaining arguments are the base's constructor arguments.
#define KESTIVO_PANEL_KIND_CLASS(Name, Base, ...)                                                                      \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        explicit Name(const std::shared_ptr<::kestivo::boardsdk::HttpService>& http)                                   \
            : Base(__VA_ARGS__)                                                                                        \
        { }                                                                                                            \
    };
