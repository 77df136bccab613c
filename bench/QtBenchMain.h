// The main of a benchmark program of the application's windows: one QApplication under the
// offscreen platform in the application's style, the runs registered in the order given, and one
// fixture the runs share, made by the first run that asks and released before the QApplication goes.
//
//   Fixture& fixture() { return quorvanta::bench::SharedFixture<Fixture>::get(); }
//   int main(int argc, char** argv) { return quorvanta::bench::runQtBenchmarks<Fixture>(argc, argv, {...}); }
// or, for runs with settings of their own, a function that registers them.
#pragma once

#include <QApplication>
#include <QString>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace quorvanta::bench {

template <class Fixture>
class SharedFixture {
public:
    static Fixture& get() {
        if (!slot()) slot() = std::make_unique<Fixture>();
        return *slot();
    }
    static void release() { slot().reset(); }

private:
    static std::unique_ptr<Fixture>& slot() {
        static std::unique_ptr<Fixture> built;
        return built;
    }
};

using QtRun = void (*)(benchmark::State&);

// With the runs that `registerRuns` registers (with their own settings), once the QApplication
// stands.
template <class Fixture>
int runQtBenchmarks(int argc, char** argv, const std::function<void()>& registerRuns) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);
    registerRuns();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SharedFixture<Fixture>::release();
    return 0;
}

template <class Fixture>
int runQtBenchmarks(int argc, char** argv, std::initializer_list<std::pair<const char*, QtRun>> runs) {
    return runQtBenchmarks<Fixture>(argc, argv, [&] {
        for (const auto& [name, run] : runs) benchmark::RegisterBenchmark(name, run)->Unit(benchmark::kMillisecond);
    });
}

}  // namespace quorvanta::bench
