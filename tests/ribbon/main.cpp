/*
 * Runs the ribbon test executable, which holds three QObject test classes created by factory
 * functions. Each class gets its own QTest::qExec run with a filtered copy of the arguments. The
 * exit code is the sum of the failure counts.
 */
#include <QApplication>
#include <QByteArray>
#include <QMetaMethod>
#include <QTest>

#include <memory>
#include <vector>

QObject *makeLayoutTests();
QObject *makeInteractionTests();
QObject *makePaintTests();

namespace {

// Looks only at methods the test class declares itself, from methodOffset on, so a QObject slot
// such as deleteLater never counts as a test name.
bool hasFunction(const QObject &test, const QByteArray &name)
{
    const QMetaObject *meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        if (meta->method(i).name() == name)
            return true;
    }
    return false;
}

} // namespace

// Runs the three test classes in turn. Test functions named on the command line
// ("name" or "name:row") go to the class that has them; the other classes are skipped.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::vector<std::unique_ptr<QObject>> tests = [] {
        std::vector<std::unique_ptr<QObject>> all;
        all.emplace_back(makeLayoutTests());
        all.emplace_back(makeInteractionTests());
        all.emplace_back(makePaintTests());
        return all;
    }();
    // These options take a value, which is copied along with the option so that it is not taken
    // for a test function name.
    static const QList<QByteArray> withValue{
        "-o", "-maxwarnings", "-eventdelay", "-keydelay", "-mousedelay", "-iterations", "-median"};
    int failed = 0;
    for (const auto &test : tests) {
        // Each run keeps argv[0] and every option; only the function names are split among the
        // classes.
        std::vector<char *> args{argv[0]};
        bool named = false;
        bool mine = false;
        for (int i = 1; i < argc; ++i) {
            const QByteArray arg(argv[i]);
            if (arg.startsWith('-')) {
                args.push_back(argv[i]);
                if (withValue.contains(arg) && i + 1 < argc)
                    args.push_back(argv[++i]);
                continue;
            }
            named = true;
            // A "name:row" argument is matched by the part before the first colon, e.g.
            // "pointerPaths:start" by "pointerPaths".
            if (hasFunction(*test, arg.split(':').first())) {
                mine = true;
                args.push_back(argv[i]);
            }
        }
        // With no names given, every class runs. With names given, a class that owns none of them
        // is skipped, where qExec would otherwise run all of its functions.
        if (named && !mine)
            continue;
        failed += QTest::qExec(test.get(), int(args.size()), args.data());
    }
    return failed;
}
