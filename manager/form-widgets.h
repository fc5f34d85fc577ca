// The labels and group boxes the pages' forms place at fixed positions, named as the
// forms name them (an empty name for the unnamed ones).
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QRect>
#include <QString>

QLabel* make_label(QWidget* parent, const char* name, QRect geometry, const QString& text);
QGroupBox* make_group(QWidget* parent, const char* name, QRect geometry, const QString& title);
