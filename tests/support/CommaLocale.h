#pragma once

#include <QString>

// A language that writes decimals with a comma (German), compiled with
// localedef into a folder of the test's own, so that a machine with only the
// C locale has it too. Programs use it through LOCPATH and LC_ALL.
class CommaLocale {
public:
    // Compiles de_DE.UTF-8 into dir (which must exist).
    explicit CommaLocale(const QString &dir);

    bool Ok() const { return m_why.isEmpty(); }
    QString Why() const { return m_why; }
    QString Path() const { return m_path; } // for LOCPATH
    static QString Name() { return QStringLiteral("de_DE.UTF-8"); }

private:
    QString m_path;
    QString m_why;
};

// Makes the comma locale this process's LC_NUMERIC, as Qt's start-up does
// with the user's language, for the lifetime of the object; the locale before
// comes back when it goes.
class ScopedNumericLocale {
public:
    explicit ScopedNumericLocale(const CommaLocale &locale);
    ~ScopedNumericLocale();
    ScopedNumericLocale(const ScopedNumericLocale &) = delete;
    ScopedNumericLocale &operator=(const ScopedNumericLocale &) = delete;

    // Whether it took: the decimal mark is now a comma.
    bool Ok() const { return m_ok; }

private:
    QByteArray m_oldLocale;
    QByteArray m_oldLocpath;
    bool m_hadLocpath = false;
    bool m_ok = false;
};
