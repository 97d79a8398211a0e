/*
 * Runs a network scan as a task on the main thread and collects its answers in a sorted list.
 * start() stops the former scan, opens a new stream and spawns a task that passes each camera to
 * add() and the stream's end to finish(). Both compare the generation they were given with the
 * current one, which stop() raises, so a replaced scan can change neither the list nor the
 * scanning state.
 */
#include "model/ScanModel.h"

#include "camera/CameraScanner.h"
#include "model/QtExecutor.h"

#include <QPointer>

#include <algorithm>

namespace velmora {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isSeparator(char c) {
    return c == ',' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// Runs of separators yield no empty entries. Text with nothing but separators gives a present but
// empty list, which asks nobody, unlike an absent one.
ScanModel::Hosts ScanModel::Hosts::parse(std::string_view list) {
    std::vector<std::string> hosts;
    std::string current;
    for (char c : list) {
        if (!isSeparator(c)) {
            current += c;
        } else if (!current.empty()) {
            hosts.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // address is gathered.
            current.clear();
        }
    }
    if (!current.empty())
        hosts.push_back(std::move(current));
    return Hosts{std::move(hosts)};
}

std::vector<std::string> ScanModel::Hosts::resolve() const {
    return given ? *given : CameraScanner::localHosts();
}

ScanModel::Scan ScanModel::networkScan() {
    return CameraKindFactory::scanned().scan;
}

ScanModel::ScanModel(Hosts hosts, Scan scan, QObject* parent)
    : QObject(parent), hosts_(std::move(hosts)), scan_(std::move(scan)) {}

// Does not go through stop(), so no scanningChanged is emitted during destruction.
ScanModel::~ScanModel() {
    ++generation_;
    task_.cancel();
}

void ScanModel::stop() {
    // A newer generation makes a cancelled task's late results count for nothing.
    ++generation_;
    task_.cancel();
    task_ = {};
    setScanning(false);
}

void ScanModel::start() {
    stop();
    if (!found_.empty()) {
        found_.clear();
        Q_EMIT foundChanged();
    }
    setScanning(true);

    // Read after stop() has raised it: the first start() runs as generation 1, a second as 2, and
    // an answer still carrying 1 is dropped.
    const std::uint64_t generation = generation_;
    QPointer<ScanModel> self(this);
    // The stream is made here, on the main thread, so that the scan is under way once start()
    // returns; the task only carries its answers over.
    auto stream = std::make_shared<async::Stream<DiscoveredCamera>>(scan_(hosts_.resolve(), probeTimeout));
    task_ = async::TaskHandle::spawn(mainExecutor(), [self, stream, generation]() -> asio::awaitable<void> {
        while (auto camera = co_await stream->next()) {
            // The model may have been destroyed while the task waited, so the pointer is checked
            // after each wait.
            if (!self)
                co_return;
            self->add(generation, std::move(*camera));
        }
        const bool cancelled = co_await async::isCancelled();
        if (self && !cancelled)
            self->finish(generation);
    });
}

void ScanModel::setScanning(bool scanning) {
    if (scanning_ == scanning)
        return;
    scanning_ = scanning;
    Q_EMIT scanningChanged();
}

void ScanModel::add(std::uint64_t generation, DiscoveredCamera camera) {
    if (generation != generation_)
        return;
    // upper_bound places a camera behind those with an equal address, so equals stay in order of
    // arrival.
    const auto place = std::upper_bound(
        found_.begin(), found_.end(), camera,
        [](const DiscoveredCamera& a, const DiscoveredCamera& b) { return naturalLess(a.host, b.host); });
    found_.insert(place, std::move(camera));
    Q_EMIT foundChanged();
}

void ScanModel::finish(std::uint64_t generation) {
    if (generation != generation_)
        return;
    setScanning(false);
}

// Digit runs are never converted to integers, so their length cannot overflow. For "1.9" and
// "1.10" the last runs have lengths 1 and 2, which puts "1.9" first.
bool ScanModel::naturalLess(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // Compare the two runs as numbers: without leading zeros, the longer is larger, and
            // runs of equal length compare digit by digit.
            std::size_t endA = i;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            std::size_t endB = j;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            std::size_t startA = i;
            // Stops before the last digit, so "000" still compares as "0".
            while (startA + 1 < endA && a[startA] == '0')
                ++startA;
            std::size_t startB = j;
            while (startB + 1 < endB && b[startB] == '0')
                ++startB;
            const std::size_t lengthA = endA - startA;
            const std::size_t lengthB = endB - startB;
            if (lengthA != lengthB)
                return lengthA < lengthB;
            const int order = a.compare(startA, lengthA, b, startB, lengthB);
            if (order != 0)
                return order < 0;
            i = endA;
            j = endB;
            continue;
        }
        if (a[i] != b[j])
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        ++i;
        ++j;
    }
    // One text is used up here: the one with nothing left comes first, and if both are, neither is
    // less.
    return a.size() - i < b.size() - j;
}

} // namespace velmora
