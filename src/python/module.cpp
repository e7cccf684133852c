// SPDX-License-Identifier: GPL-3.0-or-later
// The native part of the Python module `xandor`: the program's core
// libraries (formats, pattern operations, peaks, cells, indexing) bound
// with pybind11. The package's __init__.py gives it its Python face.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <array>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "cell/geometry.h"
#include "workspace/failure.h"

namespace py = pybind11;

namespace xandor::python {
namespace {

struct Cell {
  double a, b, c, alpha, beta, gamma;
  std::array<double, 6> Array() const { return {a, b, c, alpha, beta, gamma}; }
};

std::string IndexText(int h, int k, int l) {
  return std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l);
}

double Volume(const Cell& c) {
  try {
    return cell::CellVolume(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
  } catch (const Failure&) {
    return std::nan("");
  }
}

void CheckCell(const Cell& c) {
  const double v = Volume(c);
  if (!(c.a > 0 && c.b > 0 && c.c > 0) || !(v > 0) || !std::isfinite(v))
    throw py::value_error("the cell has no volume: a, b, c must be positive and the angles must close a cell");
}

double DSpacing(const Cell& c, int h, int k, int l) {
  if (h == 0 && k == 0 && l == 0) throw py::value_error("0 0 0 is not a reflection");
  const double q = cell::QFromDirectCell(c.Array(), h, k, l);
  return 1.0 / std::sqrt(q);
}

double TwoTheta(const Cell& c, int h, int k, int l, double lambda) {
  if (!(lambda > 0)) throw py::value_error("the wavelength must be positive");
  const double d = DSpacing(c, h, k, l);
  const double s = lambda / (2 * d);
  if (!(s <= 1)) {
    std::ostringstream m;
    m << IndexText(h, k, l) << " has no Bragg angle at " << lambda << " A (d = " << d << " A)";
    throw py::value_error(m.str());
  }
  return 2 * std::asin(s) * cell::deg;
}

}  // namespace
}  // namespace xandor::python

PYBIND11_MODULE(_xandor, m) {
  using namespace xandor::python;
  m.doc() = "Xandor's core: patterns, operations, peaks, cells and indexing.";
  m.attr("__version__") = XANDOR_VERSION;
  // A run-time failure of the core that no binding turned into a more
  // precise exception.
  static py::exception<xandor::Failure> error(m, "Error", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const xandor::Failure& f) {
      error(f.what());
    }
  });

  py::class_<Cell>(m, "Cell", "A unit cell: lengths in angstrom, angles in degrees.")
      .def(py::init([](double a, std::optional<double> b, std::optional<double> c, double alpha, double beta,
                       double gamma) {
             Cell cell{a, b.value_or(a), c.value_or(a), alpha, beta, gamma};
             CheckCell(cell);
             return cell;
           }),
           py::arg("a"), py::arg("b") = py::none(), py::arg("c") = py::none(), py::arg("alpha") = 90.0,
           py::arg("beta") = 90.0, py::arg("gamma") = 90.0,
           "b and c default to a (a cubic cell from one length; Cell(3.25, c=5.21, gamma=120) is hexagonal).")
      .def_readonly("a", &Cell::a)
      .def_readonly("b", &Cell::b)
      .def_readonly("c", &Cell::c)
      .def_readonly("alpha", &Cell::alpha)
      .def_readonly("beta", &Cell::beta)
      .def_readonly("gamma", &Cell::gamma)
      .def_property_readonly("volume",
                             &Volume)
      .def("d", &DSpacing, py::arg("h"), py::arg("k"), py::arg("l"), "The d spacing of h k l in angstrom.")
      .def("two_theta", &TwoTheta, py::arg("h"), py::arg("k"), py::arg("l"), py::arg("wavelength"),
           "2 theta of h k l in degrees at the wavelength (angstrom).")
      .def("__repr__", [](const Cell& c) {
        std::ostringstream o;
        o.precision(10);
        o << "Cell(a=" << c.a << ", b=" << c.b << ", c=" << c.c << ", alpha=" << c.alpha << ", beta=" << c.beta
          << ", gamma=" << c.gamma << ")";
        return o.str();
      });
}
