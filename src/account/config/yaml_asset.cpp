#include "account/config/yaml_asset.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <yaml-cpp/yaml.h>

#include <stdexcept>

namespace kestivo::account {

namespace {

constexpr int kMaxDepth = 64;

Json scalarValue(const YAML::Node& node)
{
    const std::string& raw = node.Scalar();
    // A quoted or explicitly tagged text stays text.
    if (node.Tag() == "!" || node.Tag() == "tag:yaml.org,2002:str")
        return Json(raw);
    const QString text = QString::fromStdString(raw);
    static const QRegularExpression nullForm(QStringLiteral("^(~|null|Null|NULL|)$"));
    static const QRegularExpression trueForm(QStringLiteral("^(true|True|TRUE)$"));
    static const QRegularExpression falseForm(QStringLiteral("^(false|False|FALSE)$"));
    static const QRegularExpression intForm(QStringLiteral("^[-+]?[0-9]+$"));
    static const QRegularExpression floatForm(
        QStringLiteral("^[-+]?(\\.[0-9]+|[0-9]+(\\.[0-9]*)?)([eE][-+]?[0-9]+)?$"));
    if (nullForm.match(text).hasMatch())
        return Json();
    if (trueForm.match(text).hasMatch())
        return Json(true);
    if (falseForm.match(text).hasMatch())
        return Json(false);
    if (intForm.match(text).hasMatch()) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        return ok ? Json(value) : Json(raw);
    }
    if (floatForm.match(text).hasMatch()) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? Json(value) : Json(raw);
    }
    return Json(raw);
}

Json toJson(const YAML::Node& node, int depth)
{
    if (depth > kMaxDepth)
        throw std::invalid_argument("config asset nests too deep");
    switch (node.Type()) {
    case YAML::NodeType::Map: {
        Json map = Json::object();
        for (const auto& entry : node) {
            const YAML::Node& key = entry.first;
            const std::string name = key.IsScalar() ? key.Scalar() : YAML::Dump(key);
            map[name] = toJson(entry.second, depth + 1);
        }
        return map;
    }
    case YAML::NodeType::Sequence: {
        Json list = Json::array();
        for (const auto& item : node)
            list.push_back(toJson(item, depth + 1));
        return list;
    }
    case YAML::NodeType::Scalar:
        return scalarValue(node);
    case YAML::NodeType::Null:
    case YAML::NodeType::Undefined:
        return Json();
    }
    return Json();
}

} // namespace

Json yamlAssetToJson(const QByteArray& text)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(text);
    if (utf8.hasError())
        throw std::invalid_argument("config asset is not UTF-8");
    try {
        return toJson(YAML::Load(decoded.toStdString()), 0);
    } catch (const YAML::Exception& e) {
        throw std::invalid_argument(std::string("config asset is not YAML: ") + e.what());
    }
}

} // namespace kestivo::account
