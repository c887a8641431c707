/*
 * Builds the tuning chart as up to three Qt Charts panels in one QGraphicsScene and paints that
 * scene as PNG or SVG bytes. ScoresChart draws one line per measure through Measure, PeaksChart
 * draws the two histograms from d.trueHits and d.falseHits, and GridChart, drawn only when d.grid
 * is present, gives each grid point a horizontal bar. RenderTuningChart stacks the panels by
 * setting their geometry in scene coordinates. It then renders the whole rectangle once, into
 * either a QSvgGenerator or a white QImage.
 */
#include "cli/plot/tuning_chart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QGraphicsScene>
#include <QHorizontalBarSeries>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QPen>
#include <QSvgGenerator>
#include <QValueAxis>
#include <algorithm>

namespace {

// Adds a line of one measure, leaving out the thresholds where it is undefined.
QLineSeries* Measure(const TuningPlotData& d, const QString& name,
                     std::optional<double> TuningPlotData::Point::*member) {
    auto* series = new QLineSeries;
    series->setName(name);
    for (const TuningPlotData::Point& p : d.points) {
        // p.*member reads the optional that the member pointer selects; points where it is empty
        // are skipped, so the line joins the defined neighbours on either side of a gap.
        if (p.*member) series->append(p.threshold, *(p.*member));
    }
    return series;
}

// A grid point by its values: "low-frequency=150 analysis-digit=13".
QString PointName(const TuningPlotData::Grid& g, std::size_t point) {
    QStringList parts;
    for (std::size_t a = 0; a < g.axes.size(); ++a) {
        // The axis name at index a pairs with values[a], so each point's values must hold at least
        // as many entries as there are axes.
        parts << QStringLiteral("%1=%2")
                     .arg(QString::fromStdString(g.axes[a]))
                     .arg(g.points[point].values[a]);
    }
    return parts.join(QLatin1Char(' '));
}

QChart* ScoresChart(const TuningPlotData& d) {
    auto* chart = new QChart;
    if (d.grid) {
        // The sweep of the recommended point, or of the first when none is.
        chart->setTitle(QStringLiteral("Scores against the threshold at %1")
                            .arg(PointName(*d.grid, d.grid->recommended.value_or(0))));
    } else {
        chart->setTitle(QStringLiteral("Scores against the threshold"));
    }
    auto* x = new QValueAxis;
    x->setRange(0, 100);
    x->setTickCount(11);
    x->setLabelFormat(QStringLiteral("%d"));
    x->setTitleText(QStringLiteral("threshold (%)"));
    auto* left = new QValueAxis;
    left->setRange(0.0, 1.0);
    left->setTitleText(QStringLiteral("precision, recall, F1"));
    auto* right = new QValueAxis;
    double most = 0.0;
    for (const TuningPlotData::Point& p : d.points) {
        most = std::max(most, p.falseAlarmsPerHour.value_or(0.0));
    }
    // A missing value counts as 0, so with no false alarms at all the axis falls back to 0..1
    // instead of having zero height.
    right->setRange(0.0, most > 0.0 ? most : 1.0);
    right->applyNiceNumbers();  // round ends and steps
    right->setTitleText(QStringLiteral("false alarms per hour"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(left, Qt::AlignLeft);
    chart->addAxis(right, Qt::AlignRight);

    auto add = [&](QLineSeries* series, QValueAxis* y) {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };
    add(Measure(d, QStringLiteral("precision"), &TuningPlotData::Point::precision), left);
    add(Measure(d, QStringLiteral("recall"), &TuningPlotData::Point::recall), left);
    add(Measure(d, QStringLiteral("F1"), &TuningPlotData::Point::f1), left);
    QLineSeries* alarms = Measure(d, QStringLiteral("false alarms per hour"),
                                  &TuningPlotData::Point::falseAlarmsPerHour);
    alarms->setPen(QPen(Qt::gray, 2, Qt::DotLine));
    add(alarms, right);
    // A recommended threshold of 0 or less draws no line; the line spans 0 to 1 on the left axis,
    // the full height of the precision, recall and F1 scale.
    if (d.recommended > 0) {
        auto* line = new QLineSeries;
        line->setName(QStringLiteral("recommended: %1").arg(d.recommended));
        line->append(d.recommended, 0.0);
        line->append(d.recommended, 1.0);
        line->setPen(QPen(Qt::black, 2, Qt::DashLine));
        add(line, left);
    }
    return chart;
}

QChart* PeaksChart(const TuningPlotData& d) {
    auto* chart = new QChart;
    chart->setTitle(
        QStringLiteral("Peak similarity of the events at threshold %1").arg(d.eventThreshold));
    auto* hits = new QBarSet(QStringLiteral("true hits"));
    auto* falses = new QBarSet(QStringLiteral("false positives"));
    QStringList categories;
    std::uint64_t most = 0;
    // Bin b ends at 5 * (b + 1) percent, so the category labels read 5, 10, and so on up to 5 *
    // kBins.
    for (int b = 0; b < TuningPlotData::kBins; ++b) {
        const auto i = static_cast<std::size_t>(b);
        *hits << static_cast<double>(d.trueHits[i]);
        *falses << static_cast<double>(d.falseHits[i]);
        most = std::max({most, d.trueHits[i], d.falseHits[i]});
        categories << QString::number(5 * (b + 1));
    }
    hits->setColor(QColor(0x2e, 0x8b, 0x57));
    falses->setColor(QColor(0xc0, 0x39, 0x2b));
    auto* series = new QBarSeries;
    series->append(hits);
    series->append(falses);
    chart->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(categories);
    x->setTitleText(QStringLiteral("peak similarity (%), bins of 5 up to the value shown"));
    auto* y = new QValueAxis;
    // Four steps of a whole number of events each.
    const std::uint64_t top = std::max<std::uint64_t>((most + 3) / 4 * 4, 4);
    y->setRange(0.0, static_cast<double>(top));
    y->setTickCount(5);
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTitleText(QStringLiteral("events"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    return chart;
}

// A bar a grid point, the first at the top: its F1 at its recommended threshold, the
// recommended point in another colour and marked with "*".
QChart* GridChart(const TuningPlotData::Grid& g) {
    auto* chart = new QChart;
    chart->setTitle(g.recommended ? QStringLiteral("F1 of every grid point at its own "
                                                   "recommended threshold (orange, *: recommended)")
                                  : QStringLiteral("F1 of every grid point at its own "
                                                   "recommended threshold (none recommended)"));
    auto* f1 = new QBarSet(QStringLiteral("F1"));
    f1->setColor(QColor(0x1f, 0x77, 0xb4));
    // The selected colour is applied only to the bar that selectBar picks below.
    f1->setSelectedColor(QColor(0xff, 0x7f, 0x0e));
    f1->setLabelColor(Qt::black);  // beyond the bar, on white
    QStringList categories;
    // Qt puts the first category at the bottom: the points go in from the last.
    for (std::size_t i = g.points.size(); i-- > 0;) {
        const TuningPlotData::Grid::Point& p = g.points[i];
        *f1 << p.f1.value_or(0.0);
        categories << QStringLiteral("%1%2, %3")
                          .arg(g.recommended == i ? QStringLiteral("* ") : QString())
                          .arg(PointName(g, i))
                          .arg(p.threshold > 0 ? QStringLiteral("threshold %1").arg(p.threshold)
                                               : QStringLiteral("no threshold"));
    }
    // Because the bars went in reversed, point r sits at bar size - 1 - r: with 5 points,
    // recommended point 1 is bar 3.
    if (g.recommended) f1->selectBar(static_cast<int>(g.points.size() - 1 - *g.recommended));
    auto* series = new QHorizontalBarSeries;
    series->append(f1);
    series->setBarWidth(0.7);
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPrecision(3);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(series);
    auto* y = new QBarCategoryAxis;
    y->append(categories);
    auto* x = new QValueAxis;
    x->setRange(0.0, 1.1);  // room for the label of an F1 of 1
    x->setTickCount(12);
    x->setLabelFormat(QStringLiteral("%.1f"));
    x->setTitleText(QStringLiteral("F1"));
    chart->addAxis(y, Qt::AlignLeft);
    chart->addAxis(x, Qt::AlignBottom);
    series->attachAxis(y);
    series->attachAxis(x);
    chart->legend()->hide();
    return chart;
}

}  // namespace

QByteArray RenderTuningChart(const TuningPlotData& d, std::string* error) {
    QGraphicsScene scene;  // owns the charts
    const QRectF whole(0, 0, d.width, d.height);
    // The grid's panel, when there is one, takes the bottom; the sweep's chart the rest.
    const int flat = d.grid ? d.height - d.grid->height : d.height;
    const qreal split = flat * 0.6;
    QChart* scores = ScoresChart(d);
    QChart* peaks = PeaksChart(d);
    scene.addItem(scores);
    scene.addItem(peaks);
    scores->setGeometry(QRectF(0, 0, d.width, split));
    peaks->setGeometry(QRectF(0, split, d.width, flat - split));
    if (d.grid) {
        QChart* grid = GridChart(*d.grid);
        scene.addItem(grid);
        grid->setGeometry(QRectF(0, flat, d.width, d.grid->height));
    }
    // Fixing the scene rect to the whole image makes each render below map scene to target at
    // scale 1, whatever the items' bounding rect is.
    scene.setSceneRect(whole);

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (d.format == TuningPlotData::Format::Svg) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(QSize(d.width, d.height));
        // The view box equals the size, so SVG user units match the pixel layout of the PNG path.
        svg.setViewBox(whole);
        svg.setTitle(QStringLiteral("brimlock-scan tuning"));
        QPainter painter(&svg);
        scene.render(&painter, whole, whole);
        painter.end();
    } else {
        QImage image(d.width, d.height, QImage::Format_RGB32);
        // Filled first because a new QImage's pixels are uninitialised, and any area the charts do
        // not paint would otherwise be undefined.
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, whole, whole);
        painter.end();
        if (!image.save(&buffer, "PNG")) {
            *error = "cannot encode the PNG image";
            return {};
        }
    }
    // Reached on both paths; an empty array is how the caller detects failure, so error is set
    // here too.
    if (bytes.isEmpty()) *error = "the chart came out empty";
    return bytes;
}
