// ZuviCore stand-in: the part of the proxy core's command line the client uses.
//   ZuviCore -t -d <home> -f <file>   test the configuration (exit 0 when valid)
//   ZuviCore -d <home> -f <file>      run

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <yaml-cpp/yaml.h>

#include <cstdio>

namespace {

struct Options {
    bool test = false;
    QString home;
    QString file;
};

bool parse(const QStringList& args, Options& options, QString& error)
{
    for (qsizetype i = 1; i < args.size(); ++i) {
        const auto& arg = args[i];
        if (arg == QLatin1String("-t")) {
            options.test = true;
        } else if ((arg == QLatin1String("-d") || arg == QLatin1String("-f")) && i + 1 < args.size()) {
            (arg == QLatin1String("-d") ? options.home : options.file) = args[++i];
        } else {
            error = QStringLiteral("unknown argument: %1").arg(arg);
            return false;
        }
    }
    if (options.file.isEmpty()) {
        error = QStringLiteral("no configuration file given (-f)");
        return false;
    }
    return true;
}

int fail(const QString& message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    Options options;
    QString error;
    if (!parse(app.arguments(), options, error))
        return fail(error);

    QFile file(options.file);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("open %1: no such file or directory").arg(options.file));
    YAML::Node document;
    try {
        document = YAML::Load(file.readAll().toStdString());
    } catch (const YAML::Exception& e) {
        return fail(QStringLiteral("parse config error: %1").arg(QString::fromStdString(e.what())));
    }
    if (!document.IsMap())
        return fail(QStringLiteral("parse config error: the configuration is not a mapping"));

    if (options.test) {
        std::printf("configuration file %s test is successful\n", qPrintable(options.file));
        return 0;
    }
    return fail(QStringLiteral("this stand-in core only tests configurations"));
}
