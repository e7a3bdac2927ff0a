/*
 * Translates one catalogue record to and from its JSON object. The two methods share nine key
 * names, so a key changed in one has to change in the other, or the value is lost between saving
 * and loading.
 */
#include "moduldescription.h"

#include <QJsonValue>

#include <cmath>
#include <limits>

namespace {

// A whole number that fits an int, else 0.
int intOf(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // Checked before the cast, because converting a double outside the int range is undefined: 3.0
    // gives 3, while 2.5 and 3e9 give 0.
    if (!std::isfinite(d) || d != std::floor(d)
        || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

} // namespace

void ModulDescription::fromJson(const QJsonObject &object)
{
    // Missing keys do not keep the member initialisers: from an empty object seria becomes 0, not
    // 1, and name becomes empty, not "noname".
    name = object.value(QStringLiteral("modul_name")).toString();
    seria = intOf(object.value(QStringLiteral("modul_seria")));
    interfaceType = intOf(object.value(QStringLiteral("interface")));
    mainPins = intOf(object.value(QStringLiteral("main_pins")));
    mainType = intOf(object.value(QStringLiteral("main_type")));
    otherPins = intOf(object.value(QStringLiteral("other_pins")));
    otherType = intOf(object.value(QStringLiteral("other_type")));
    realised = object.value(QStringLiteral("realised")).toBool(false);
    display = object.value(QStringLiteral("display")).toBool(false);
}

QJsonObject ModulDescription::toJson() const
{
    QJsonObject object;
    object.insert(QStringLiteral("modul_name"), name);
    object.insert(QStringLiteral("modul_seria"), seria);
    object.insert(QStringLiteral("interface"), interfaceType);
    object.insert(QStringLiteral("main_pins"), mainPins);
    object.insert(QStringLiteral("main_type"), mainType);
    object.insert(QStringLiteral("other_pins"), otherPins);
    object.insert(QStringLiteral("other_type"), otherType);
    object.insert(QStringLiteral("realised"), realised);
    object.insert(QStringLiteral("display"), display);
    return object;
}
