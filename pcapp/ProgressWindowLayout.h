#pragma once

#include <QLabel>
#include <QList>
#include <QWidget>
#include <utility>

// Lays out a run's progress window: a picture, the status line, the counters as caption and
// right-aligned value in two columns, and two more pictures below.
void LayOutProgressWindow(QWidget* window, QLabel* topImage, QLabel* status,
                          const QList<std::pair<QLabel*, QLabel*>>& counters, QLabel* bottomImage1,
                          QLabel* bottomImage2);
