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
#include "workspace/pattern_data.h"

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

// A pattern as Python sees it: the plain data, with its x values kept once
// computed where the pattern has a range.
struct PyPattern {
  PatternData data;
  std::vector<double> xValues;

  void Refresh() { xValues = data.XValues(); }
};

const char* AxisName(XAxis a) {
  switch (a) {
    case XAxis::D: return "d";
    case XAxis::Q: return "q";
    default: return "2theta";
  }
}

XAxis AxisOf(const std::string& name) {
  if (name == "2theta" || name == "two_theta" || name == "tth") return XAxis::TwoTheta;
  if (name == "d") return XAxis::D;
  if (name == "q" || name == "Q") return XAxis::Q;
  throw py::value_error("unknown axis '" + name + "': use '2theta', 'd' or 'q'");
}

// A numpy view of a vector the Python object `owner` keeps alive.
py::array_t<double> View(std::vector<double>& v, py::handle owner) {
  return py::array_t<double>({static_cast<py::ssize_t>(v.size())}, {static_cast<py::ssize_t>(sizeof(double))},
                             v.data(), owner);
}

std::vector<double> Values(const py::object& o, const char* what) {
  if (o.is_none()) return {};
  py::array_t<double, py::array::c_style | py::array::forcecast> a = py::array_t<double>::ensure(o);
  if (!a) throw py::type_error(std::string(what) + " must be a sequence of numbers");
  if (a.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  return std::vector<double>(a.data(), a.data() + a.size());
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
      .def("__eq__", [](const Cell& a, const Cell& b) { return a.Array() == b.Array(); })
      .def("__repr__", [](const Cell& c) {
        std::ostringstream o;
        o.precision(10);
        o << "Cell(a=" << c.a << ", b=" << c.b << ", c=" << c.c << ", alpha=" << c.alpha << ", beta=" << c.beta
          << ", gamma=" << c.gamma << ")";
        return o.str();
      });

  py::class_<PyPattern>(m, "Pattern",
                        "A diffraction pattern: x (2 theta in degrees, d in angstrom or Q in 1/angstrom, as "
                        "`axis` says), y and their esd as numpy arrays that share the pattern's memory.")
      .def(py::init([](const py::object& x, const py::object& y, const py::object& esd, const std::string& title,
                       std::optional<double> wavelength, std::optional<double> wavelength2,
                       std::optional<double> ka2Ratio, const std::string& axis) {
             PyPattern p;
             p.data.x = Values(x, "x");
             p.data.y = Values(y, "y");
             p.data.esd = Values(esd, "esd");
             if (p.data.x.size() != p.data.y.size())
               throw py::value_error("x and y differ in length (" + std::to_string(p.data.x.size()) + " and " +
                                     std::to_string(p.data.y.size()) + ")");
             if (!p.data.esd.empty() && p.data.esd.size() != p.data.y.size())
               throw py::value_error("esd and y differ in length");
             p.data.title = title;
             p.data.axis = AxisOf(axis);
             p.data.radiation = {wavelength.value_or(0), wavelength2.value_or(0), ka2Ratio.value_or(0)};
             p.Refresh();
             return p;
           }),
           py::arg("x"), py::arg("y"), py::arg("esd") = py::none(), py::arg("title") = "",
           py::arg("wavelength") = py::none(), py::arg("wavelength2") = py::none(),
           py::arg("ka2_ratio") = py::none(), py::arg("axis") = "2theta")
      .def_property_readonly("x", [](py::object self) { return View(self.cast<PyPattern&>().xValues, self); })
      .def_property_readonly("y", [](py::object self) { return View(self.cast<PyPattern&>().data.y, self); })
      .def_property_readonly("esd",
                             [](py::object self) -> py::object {
                               auto& p = self.cast<PyPattern&>();
                               if (p.data.esd.empty()) return py::none();
                               return View(p.data.esd, self);
                             })
      .def_property("title", [](const PyPattern& p) { return p.data.title; },
                    [](PyPattern& p, const std::string& t) { p.data.title = t; })
      .def_property_readonly("axis", [](const PyPattern& p) { return AxisName(p.data.axis); })
      .def_property_readonly("wavelength",
                             [](const PyPattern& p) -> py::object {
                               if (!p.data.radiation.Known()) return py::none();
                               return py::float_(p.data.radiation.lambda1);
                             })
      .def_property_readonly("wavelength2",
                             [](const PyPattern& p) -> py::object {
                               if (!(p.data.radiation.lambda2 > 0)) return py::none();
                               return py::float_(p.data.radiation.lambda2);
                             })
      .def_property_readonly("ka2_ratio",
                             [](const PyPattern& p) -> py::object {
                               if (!(p.data.radiation.ratio > 0)) return py::none();
                               return py::float_(p.data.radiation.ratio);
                             })
      .def_property_readonly("metadata",
                             [](const PyPattern& p) {
                               py::dict d;
                               for (const auto& [k, v] : p.data.metadata) d[py::str(k)] = py::str(v);
                               return d;
                             })
      .def_property_readonly("format", [](const PyPattern& p) { return p.data.format; })
      .def("__len__", [](const PyPattern& p) { return p.data.size(); })
      .def("__repr__", [](const PyPattern& p) {
        std::ostringstream o;
        o << "<xandor.Pattern '" << p.data.title << "': " << p.data.size() << " points, " << AxisName(p.data.axis);
        if (!p.xValues.empty()) o << " " << p.xValues.front() << " to " << p.xValues.back();
        o << ">";
        return o.str();
      });
}
