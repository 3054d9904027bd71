#pragma once

// What is behind a port name, for the port lists the user chooses from:
// "COM33 — FTDI FT232R USB UART (A1B2C3)" from udev's vendor, model and
// serial properties of the tty, "COM201 — module simulator" for a
// pseudo-terminal (the module simulator offers itself on one), and the bare
// name when the system cannot tell.

#include <QString>

class PortDescription {
public:
    // The text for portName ("COM<n>"); "" for "<None>" and for names that
    // are not ports.
    static QString describe(const QString& portName);
    // The text from the parts: udev's ID_VENDOR, ID_MODEL and ID_SERIAL_SHORT
    // (underscores read as blanks), pseudo-terminal or not. The name alone
    // when there is nothing to add.
    static QString compose(const QString& portName, const QString& vendor, const QString& model,
                           const QString& serial, bool pseudoTerminal);
    // The "— ..." part of a description ("" when there is none).
    static QString detail(const QString& description, const QString& portName);
};
