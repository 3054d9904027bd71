#pragma once

#include <QByteArray>
#include <QString>

#include <boost/property_tree/ptree.hpp>

#include <string>

// The text form of a project: the property tree's XML with an utf-8
// declaration and four spaces per nesting level. Files are replaced
// atomically, so a failed write leaves the previous file as it was.
class ProjectFile {
public:
    static std::string toXml(const boost::property_tree::ptree& tree);
    // Parses XML text into tree (replacing its content); throws the
    // property tree's xml_parser_error on malformed text.
    static void fromXml(const std::string& text, boost::property_tree::ptree& tree);

    // The file's bytes as UTF-8 text for the parser, read in the encoding
    // its XML declaration names (UTF-8 without one; a byte order mark
    // decides before the declaration). Text that is not valid in that
    // encoding, or an encoding the toolkit does not know, answers false
    // with the reason in *error.
    static bool decode(const QByteArray& bytes, std::string& text, QString* error = nullptr);

    // Reads, decodes and parses the file at path into tree. On failure
    // answers false, leaves tree untouched and describes the reason in *error.
    static bool read(const QString& path, boost::property_tree::ptree& tree, QString* error = nullptr);

    // Writes tree to path through a temporary file that replaces the target
    // only once it is complete. Creates missing parent folders. On failure
    // answers false, leaves any existing file unchanged and describes the
    // reason in *error.
    static bool write(const QString& path, const boost::property_tree::ptree& tree, QString* error = nullptr);
};
