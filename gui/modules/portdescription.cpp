/*
 * Turns a port name into the text shown beside it. describe() resolves the name to a device path,
 * follows links to the real device and asks udev about it, then compose() joins what was found.
 * Every lookup that fails on the way falls back to the bare name. detail() undoes the join, so
 * both depend on the same dash separator.
 */
#include "portdescription.h"

#include "channels/portdirectory.h"

#include <QFileInfo>
#include <QStringList>

#include <libudev.h>

#include <memory>

namespace {

const QString Dash = QStringLiteral(" \u2014 ");

QString udevText(const char* value)
{
    // A property udev does not have arrives as null and becomes an empty string; "FT232R_USB_UART"
    // becomes "FT232R USB UART".
    return value ? QString::fromUtf8(value).replace(QLatin1Char('_'), QLatin1Char(' ')).simplified() : QString();
}

} // namespace

QString PortDescription::compose(const QString& portName, const QString& vendor, const QString& model,
                                 const QString& serial, bool pseudoTerminal)
{
    if (pseudoTerminal)
        return portName + Dash + QStringLiteral("module simulator");
    QStringList parts;
    for (const QString& part : {vendor.simplified(), model.simplified()})
        if (!part.isEmpty())
            parts << part;
    if (!serial.simplified().isEmpty())
        parts << QStringLiteral("(%1)").arg(serial.simplified());
    // Empty parts leave no stray blanks: vendor "FTDI", no model and serial "A1" give "COM33 —
    // FTDI (A1)".
    return parts.isEmpty() ? portName : portName + Dash + parts.join(QLatin1Char(' '));
}

QString PortDescription::detail(const QString& description, const QString& portName)
{
    return description.startsWith(portName + Dash) ? description.mid(portName.size() + Dash.size()) : QString();
}

QString PortDescription::describe(const QString& portName)
{
    const int number = tdi::PortDirectory::portNumber(portName.toStdString());
    if (number < 0)
        return QString();
    const QString path = QString::fromStdString(tdi::PortDirectory::devicePath(number));
    if (path.isEmpty())
        return portName;
    // The path may be a link, while the checks below need the real device name. The result is
    // empty when the target does not exist.
    const QString device = QFileInfo(path).canonicalFilePath();
    if (device.startsWith(QLatin1String("/dev/pts/")))
        return compose(portName, QString(), QString(), QString(), true);

    const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), &udev_unref);
    if (!context || device.isEmpty())
        return portName;
    const QByteArray sysname = QFileInfo(device).fileName().toLocal8Bit();
    // Declared after the context so that it is released before it.
    const std::unique_ptr<udev_device, decltype(&udev_device_unref)> tty(
        udev_device_new_from_subsystem_sysname(context.get(), "tty", sysname.constData()), &udev_device_unref);
    if (!tty)
        return portName;
    return compose(portName, udevText(udev_device_get_property_value(tty.get(), "ID_VENDOR")),
                   udevText(udev_device_get_property_value(tty.get(), "ID_MODEL")),
                   udevText(udev_device_get_property_value(tty.get(), "ID_SERIAL_SHORT")), false);
}
