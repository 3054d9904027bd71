#pragma once

// One module in the module list: a lamp for its board status (the colours
// and meanings of the pages' module lamp), its name (its type until the
// user renames it), its type, port and baud rate, and while it is not
// connected what it is doing and how long ago it last answered.
//
// A click or Enter/Space asks for the module to be shown; the context
// menu (right click, the Menu key or Shift+F10) offers Rename, Port, Baud
// rate and Remove. F2 renames, Delete removes (both ask first).

#include "tdimetatypes.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>

class QLabel;
class QMenu;

class ModuleListEntry : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString lamp READ lampName)
    Q_PROPERTY(bool selected READ isSelected)

public:
    // The lamp's states, as the pages colour their module lamp.
    enum class Lamp { Off, Partial, Good, Error };

    // The baud rates the menu offers; others are entered as a custom rate.
    static const QList<int>& baudRates();

    ModuleListEntry(ModuleBasePtr module, QWidget* parent = nullptr);

    ModuleBasePtr module() const { return module_; }
    // The name shown: the user's name, or the module's type.
    static QString displayName(const ModuleBase& module);
    // The module's type: the board its pages show (372-WQN2 and 372-MCX
    // are 372-KMX modules to the console), else its type's name.
    static QString typeText(const ModuleBase& module);
    // No port chosen: off; connecting: partial; connected: good; anything
    // else (never connected, lost, unavailable): error.
    static Lamp lampFor(const ModuleBase& module);
    static QString lampName(Lamp lamp); // "off", "partial", "good", "error"
    // The entry's lamp: lampFor, and for a connected module that reads on
    // its own (no page shows it) whose replies have stopped, the pages'
    // rule for old data: partial after StalePartialMs, error after StaleErrorMs.
    Lamp lamp() const;
    QString lampName() const { return lampName(lamp()); }
    static constexpr qint64 StalePartialMs = 2500;
    static constexpr qint64 StaleErrorMs = 15000;
    // "Connected", "Connecting…", "Lost", "Unavailable", "No port", "Not connected".
    static QString statusText(const ModuleBase& module);
    // While the module has a port and is not connected: how long ago it
    // last answered ("Last reply 12 s ago", "No reply yet"); "" otherwise.
    QString ageText() const;
    // Milliseconds since the module last answered, -1 when it never did.
    qint64 lastReplyAge() const;

    void setIndex(int index); // 0-based place in the list (shortcut number)
    int index() const { return index_; }
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setCollapsed(bool collapsed);

    // The entry's menu (new, owned by the caller): actions "actionRename",
    // menu "menuPort" (one checkable action per port, data = port name),
    // menu "menuBaudRate" (data = rate, 0 for "Custom…"), "actionRemove".
    QMenu* buildMenu(QWidget* parent);

    // The user's choices, as the menu runs them (the dialogs ask first).
    void rename();                          // asks for the name
    void choosePort(const QString& port);   // refused, with a message, when another module has it
    void chooseBaudRate(int rate);          // 0 asks for a custom rate
    void askToRemove();

public slots:
    // Shows the module's state as it is now.
    void refresh();

signals:
    void activated(ModuleBasePtr module);
    void removeRequested(ModuleBasePtr module);
    // Keyboard moves between entries: -1 up, +1 down.
    void moveFocus(int step);
    void renamed(ModuleBasePtr module);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void noteReply();
    QString detailText() const;

    ModuleBasePtr module_;
    QLabel* lamp_ = nullptr;
    QLabel* number_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* detail_ = nullptr;
    QLabel* state_ = nullptr;
    QLabel* age_ = nullptr;
    QElapsedTimer lastReply_;
    int index_ = 0;
    bool selected_ = false;
    bool collapsed_ = false;
};
