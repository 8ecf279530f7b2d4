/*
 * Puts a vertical box on the window and nests a two-column grid in it, one row per caption and
 * value pair, between the status line and the lower pictures.
 */
#include "pcapp/ProgressWindowLayout.h"

#include <QGridLayout>
#include <QVBoxLayout>

void LayOutProgressWindow(QWidget* window, QLabel* topImage, QLabel* status,
                          const QList<std::pair<QLabel*, QLabel*>>& counters, QLabel* bottomImage1,
                          QLabel* bottomImage2) {
    auto* counts = new QGridLayout;
    int row = 0;
    for (const auto& [caption, value] : counters) {
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // Keeps the value column at least 80 pixels wide even while the counts are short.
        value->setMinimumWidth(80);
        counts->addWidget(caption, row, 0);
        counts->addWidget(value, row, 1);
        ++row;
    }
    // Passing window installs the box as the window's layout.
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(topImage);
    layout->addWidget(status);
    layout->addLayout(counts);
    layout->addWidget(bottomImage1);
    layout->addWidget(bottomImage2);
}
