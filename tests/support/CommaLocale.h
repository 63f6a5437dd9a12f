#pragma once

#include <QLocale>
#include <QString>

// A language compiled with localedef into a folder of the test's own, so that
// a machine with only the C locale has it too. Programs use it through
// LOCPATH and LC_ALL.
class CompiledLocale {
public:
    // Compiles language (such as "ar_EG") as language.UTF-8 into dir (which
    // must exist).
    CompiledLocale(const QString &dir, const QString &language);

    bool Ok() const { return m_why.isEmpty(); }
    QString Why() const { return m_why; }
    QString Path() const { return m_path; } // for LOCPATH
    QString Language() const { return m_language; }
    QString LocaleName() const { return m_language + QStringLiteral(".UTF-8"); }

private:
    QString m_language;
    QString m_path;
    QString m_why;
};

// A language that writes decimals with a comma (German).
class CommaLocale : public CompiledLocale {
public:
    // Compiles de_DE.UTF-8 into dir (which must exist).
    explicit CommaLocale(const QString &dir) : CompiledLocale(dir, QStringLiteral("de_DE")) {}
    static QString Name() { return QStringLiteral("de_DE.UTF-8"); }
};

// Makes a compiled language the one this process runs in, as a session in
// that language starts the program, for the lifetime of the object: LANG
// and LC_ALL, the C library's locale, and the locale Qt's widgets show and
// read numbers in (Qt took the system's at start-up, so it is set as the
// default). What was before comes back when the object goes.
class ScopedUserLocale {
public:
    explicit ScopedUserLocale(const CompiledLocale &locale);
    ~ScopedUserLocale();
    ScopedUserLocale(const ScopedUserLocale &) = delete;
    ScopedUserLocale &operator=(const ScopedUserLocale &) = delete;

    // Whether the C library took it.
    bool Ok() const { return m_ok; }

private:
    QLocale m_oldQt;
    QByteArray m_oldLocale;
    QByteArray m_oldEnv[3];
    bool m_hadEnv[3] = {};
    bool m_ok = false;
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
