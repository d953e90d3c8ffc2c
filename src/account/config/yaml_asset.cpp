/*
 * Decodes the asset strictly as UTF-8, hands it to the shared YAML reader, and types each plain
 * scalar through plainScalar. Bad encoding and YAML errors both leave as std::invalid_argument, so
 * callers handle one exception type.
 */
#include "account/config/yaml_asset.h"

#include "pipeline/yaml_document.h"

#include <QRegularExpression>
#include <QStringDecoder>

#include <stdexcept>

namespace kestivo::account {

namespace {

/// Deeper than the asset or a fallback node nests: the root and 64 levels.
constexpr size_t kMaxDepth = 66;

Json plainScalar(std::string&& raw)
{
    const QString text = QString::fromStdString(raw);
    // The empty last alternative makes a plain scalar without text null.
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
    // Integers are tested before floats because the float pattern matches plain digits too; in the
    // other order 10 would become 10.0.
    if (intForm.match(text).hasMatch()) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        // A number beyond 64 bits keeps its text: 9223372036854775808 is one above the maximum and
        // stays a string.
        return ok ? Json(value) : Json(raw);
    }
    if (floatForm.match(text).hasMatch()) {
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? Json(value) : Json(raw);
    }
    return Json(raw);
}

} // namespace

Json yamlAssetToJson(const QByteArray& text)
{
    // Stateless makes a sequence cut off at the end of the input an error instead of state kept
    // for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Qt converts only when the result becomes a string, so it must be stored as a QString before
    // hasError is asked.
    const QString decoded = utf8.decode(text);
    if (utf8.hasError())
        throw std::invalid_argument("config asset is not UTF-8");
    // "<<" is a key like any other here and keys stay as written; aliases are
    // bounded like a profile's.
    static const YamlRules rules { plainScalar, false, kMaxDepth, true };
    try {
        return yamlToPlainWith(decoded.toStdString(), rules);
    } catch (const YamlDocumentError& e) {
        throw std::invalid_argument(std::string("config asset is not YAML: ") + e.what());
    }
}

} // namespace kestivo::account
