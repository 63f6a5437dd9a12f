#pragma once

#include <QLineEdit>

// The address field of the network dialogs: an edit that takes only a dotted
// IPv4 address (four numbers 0..255, typed in the digits of any script and
// shown in ASCII), and gives it back the way an address field does, without
// leading zeros.
class IpAddressEdit : public QLineEdit {
    Q_OBJECT

public:
    explicit IpAddressEdit(QWidget *parent = nullptr);

    // The address shown: "a.b.c.d" with each number in plain decimal when the
    // field holds a complete address, otherwise the text as it stands (an
    // incomplete address is for the caller to refuse).
    QString Address() const;
    void SetAddress(const QString &address);

    // A complete address normalised, or an empty string.
    static QString NormalizedAddress(const QString &text);
};
