/*
 * Reduces a server-list answer to a short text built from six fields of each node. Every node
 * becomes one line of JSON, the lines are hashed in list order with 64-bit FNV-1a, and the node
 * count goes in front. A body that cannot be read this way gives nothing.
 */
#include "boardsdk/servers_fingerprint.h"

#include "common/json.h"
#include "common/json_reader.h"

#include <cstdint>

namespace kestivo::boardsdk {

std::optional<QString> serversFingerprintFromBody(const std::optional<QString>& body)
{
    if (!body || body->isEmpty())
        return std::nullopt;
    try {
        const Json json = readJson(body->toStdString());
        if (!json.is_object() || !json.contains("data") || !json.at("data").is_array())
            return std::nullopt;
        const Json& nodes = json.at("data");
        std::string joined;
        bool first = true;
        for (const Json& node : nodes) {
            // One unusable node voids the whole result, so a half-read list cannot pass for a
            // changed one.
            if (!node.is_object() || !node.contains("id") || node.at("id").is_null())
                return std::nullopt;
            Json row = Json::array();
            // The position in the row stands for the key; an absent key and a null one hash alike.
            for (const char* key : { "id", "type", "name", "rate", "tags", "version" })
                row.push_back(node.contains(key) ? node.at(key) : Json());
            if (!first)
                joined += '\n';
            joined += row.dump();
            first = false;
        }
        std::uint64_t hash = 0xcbf29ce484222325ULL;
        for (unsigned char byte : joined) {
            hash ^= byte;
            hash *= 0x100000001b3ULL;
        }
        const auto signedHash = static_cast<std::int64_t>(hash);
        // Printed as signed hex: with three nodes and all hash bits set, the value is -1 and the
        // text "nodes2:3--1". Negating the unsigned value avoids overflow at the smallest signed
        // number.
        const std::uint64_t magnitude = signedHash < 0 ? ~hash + 1 : hash;
        QString text = QStringLiteral("nodes2:") + QString::number(nodes.size()) + u'-';
        if (signedHash < 0)
            text += u'-';
        return text + QString::number(magnitude, 16);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace kestivo::boardsdk
