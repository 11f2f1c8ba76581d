# Precompiled headers: the Qt, standard-library and GoogleTest headers that nearly every source
# reads are parsed once per kind of target instead of once per source.
#
# kx_precompile_headers(<target> <kind>), kind being core (Qt Core), widgets (Qt Widgets) or
# tests (Qt Widgets and GoogleTest): the first target of a kind builds the headers, the others
# of that kind reuse them (REUSE_FROM). GCC takes a precompiled header only from a compilation
# with the same code-generation flags and the same macros the headers test, so a kind holds
# targets that see the same Qt modules (their QT_*_LIB macros), and libraries (-fPIC) and
# programs (-fPIE) are kinds apart. A header that does not fit is read as text: slower, never
# wrong.
#
# Only portable headers go in, so that a cross build for another system can use the same lists.
# KX_PRECOMPILE_HEADERS=OFF turns it off: scripts/lint does, because clang-tidy cannot read
# GCC's precompiled headers and a source that lacks an include of its own must show there.
# A cross build (scripts/windows) starts without them: its compilers' precompiled headers are
# untried here.
if(CMAKE_CROSSCOMPILING)
  set(kx_pch_default OFF)
else()
  set(kx_pch_default ON)
endif()
option(KX_PRECOMPILE_HEADERS "Precompile the Qt, standard-library and GoogleTest headers"
       ${kx_pch_default})

set(KX_PCH_HEADERS_core
  <algorithm> <atomic> <chrono> <cstdint> <functional> <memory> <mutex> <optional> <string>
  <thread> <utility> <vector>
  <QByteArray> <QObject> <QString> <QStringList>)
set(KX_PCH_HEADERS_widgets ${KX_PCH_HEADERS_core}
  <QApplication> <QComboBox> <QLabel> <QLineEdit> <QMessageBox> <QPushButton> <QScrollBar>
  <QTextLayout> <QTimer> <QWidget>)
set(KX_PCH_HEADERS_tests ${KX_PCH_HEADERS_widgets} <gtest/gtest.h>)

function(kx_precompile_headers target kind)
  if(NOT KX_PRECOMPILE_HEADERS)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  set(origin_key KX_PCH_ORIGIN_${kind}_${type})
  get_property(origin GLOBAL PROPERTY ${origin_key})
  if(origin)
    target_precompile_headers(${target} REUSE_FROM ${origin})
  else()
    target_precompile_headers(${target} PRIVATE ${KX_PCH_HEADERS_${kind}})
    set_property(GLOBAL PROPERTY ${origin_key} ${target})
  endif()
endfunction()
