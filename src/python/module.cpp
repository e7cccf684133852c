// SPDX-License-Identifier: GPL-3.0-or-later
// The native part of the Python module `xandor`: the program's core
// libraries (formats, pattern operations, peaks, cells, indexing) bound
// with pybind11. The package's __init__.py gives it its Python face.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>

#include "cell/cif_export.h"
#include "cell/diagnostics.h"
#include "cell/geometry.h"
#include "cell/plain_refinement.h"
#include "pattern/axes.h"
#include "pattern/filters.h"
#include "pattern/ka2.h"
#include "pattern/rebin.h"
#include "pattern/result.h"
#include "indexing/indexing.h"
#include "indexing/lattice.h"
#include "indexing/reflections.h"
#include "peaks/peaks.h"
#include "python/pattern_io.h"
#include "workspace/failure.h"
#include "workspace/pattern_data.h"

namespace py = pybind11;

namespace xandor::python {
namespace {

// Python's view of a unit cell, with lengths in angstrom and angles in degrees. Python can read
// the six numbers but not set them, so a cell that passed CheckCell in the constructor stays
// valid. Cells made through CellOfArray skip that check.
struct Cell {
  double a, b, c, alpha, beta, gamma;
  // The order a, b, c, alpha, beta, gamma is what the core's functions take and what CellOfArray
  // reads back. Change the two together.
  std::array<double, 6> Array() const { return {a, b, c, alpha, beta, gamma}; }
};

// Gives the indices as "h k l" for the error text in TwoTheta.
std::string IndexText(int h, int k, int l) {
  return std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l);
}

// Turns the core's refusal of an impossible cell into NaN, so that the `volume` property gives a
// number instead of raising and CheckCell can handle a refusal and a bad value in one test.
double Volume(const Cell& c) {
  try {
    return cell::CellVolume(c.a, c.b, c.c, c.alpha, c.beta, c.gamma);
  } catch (const Failure&) {
    // NaN compares false with everything, which is what lets CheckCell's !(v > 0) catch this case.
    return std::nan("");
  }
}

// Refuses a cell that d spacings cannot be computed from. The lengths are tested apart from the
// volume because two negative lengths could still multiply to a positive one.
void CheckCell(const Cell& c) {
  const double v = Volume(c);
  // The tests are written as negated comparisons so that a NaN length or volume is refused too; v
  // <= 0 would let NaN through. An infinite volume passes v > 0 and is stopped by isfinite.
  if (!(c.a > 0 && c.b > 0 && c.c > 0) || !(v > 0) || !std::isfinite(v))
    throw py::value_error("the cell has no volume: a, b, c must be positive and the angles must close a cell");
}

// Takes the quadratic form of the reciprocal cell, which is 1/d², and inverts its root. For a
// cubic cell with a = 4 and the reflection 2 0 0, q = 4/16 = 0.25 and d = 1/0.5 = 2 angstrom.
double DSpacing(const Cell& c, int h, int k, int l) {
  // With all indices zero q would be 0 and the division below would give infinity.
  if (h == 0 && k == 0 && l == 0) throw py::value_error("0 0 0 is not a reflection");
  const double q = cell::QFromDirectCell(c.Array(), h, k, l);
  return 1.0 / std::sqrt(q);
}

// Bragg's law solved for the angle: sin(theta) = lambda / 2d. With d = 2 and lambda = 1.54, s =
// 0.385, theta is about 22.64 degrees and the result about 45.29.
double TwoTheta(const Cell& c, int h, int k, int l, double lambda) {
  if (!(lambda > 0)) throw py::value_error("the wavelength must be positive");
  const double d = DSpacing(c, h, k, l);
  const double s = lambda / (2 * d);
  // A spacing below half the wavelength gives s above 1, where asin has no real value. s = 1 is
  // still allowed and gives 180 degrees. The negated form also sends a NaN to the error instead of
  // returning it.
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
  // The arrays `y` and `esd` handed to Python point straight into these vectors, so their storage
  // must stay put for as long as the pattern lives.
  PatternData data;
  // Backs the numpy array `x`. It is a vector of its own because a pattern stored as a range has
  // no x vector to point into.
  std::vector<double> xValues;
  std::vector<std::string> notes;  // what the operation that made it said

  // Must run after data is filled and before the pattern reaches Python: the constructor, Operate
  // and `read` each do so last. Running it later could free the memory that an `x` array already
  // handed out still looks at.
  void Refresh() { xValues = data.XValues(); }
};

// The most points a pattern made by an operation may have.
constexpr size_t kMaxPatternPoints = 100'000'000;

// Runs a pattern operation without the GIL; a refusal raises ValueError
// with the operation's reason.
template <class F>
PyPattern Operate(F&& op) {
  // The result is declared outside the scope that releases the GIL, so it survives until the lock
  // is held again. The callable runs without the lock and must therefore touch no Python object.
  // It may capture by reference, since it has finished before this function returns.
  pattern::Result r;
  {
    py::gil_scoped_release release;
    r = op();
  }
  // The operations report a refusal as text in the result and not by throwing, so the check
  // belongs here, before the pattern is moved out.
  if (!r.ok()) throw py::value_error(r.error);
  PyPattern out;
  out.data = std::move(r.pattern);
  out.notes = std::move(r.notes);
  // The operation may have changed the axis or the number of points, so the x values are worked
  // out afresh from the new data.
  out.Refresh();
  return out;
}

// Gives the first spelling that AxisOf accepts for an axis, so the `axis` property can be passed
// back to the Pattern constructor.
const char* AxisName(XAxis a) {
  switch (a) {
    case XAxis::D: return "d";
    case XAxis::Q: return "q";
    default: return "2theta";
  }
}

// Case matters: both "q" and "Q" are accepted, but "D" is refused.
XAxis AxisOf(const std::string& name) {
  if (name == "2theta" || name == "two_theta" || name == "tth") return XAxis::TwoTheta;
  if (name == "d") return XAxis::D;
  if (name == "q" || name == "Q") return XAxis::Q;
  throw py::value_error("unknown axis '" + name + "': use '2theta', 'd' or 'q'");
}

// A numpy view of a vector the Python object `owner` keeps alive.
py::array_t<double> View(std::vector<double>& v, py::handle owner) {
  // Passing an owner as the array's base makes pybind11 wrap the memory without copying it, and
  // the array holds a reference to the owner. The pattern thus outlives its arrays, but the vector
  // must not be resized or reassigned while one exists. The array is writable, so assigning to
  // elements of `y` from Python changes the pattern itself.
  return py::array_t<double>({static_cast<py::ssize_t>(v.size())}, {static_cast<py::ssize_t>(sizeof(double))},
                             v.data(), owner);
}

// Copies a Python sequence or array into a vector, so later changes to the caller's array do not
// reach the pattern. None gives an empty vector, which is how a missing esd is stored.
std::vector<double> Values(const py::object& o, const char* what) {
  if (o.is_none()) return {};
  // c_style asks for one contiguous run of doubles, which the pointer pair in the return statement
  // relies on. Without it a strided slice such as x[::2] would be read with the skipped elements
  // in it. forcecast lets integer input be converted.
  py::array_t<double, py::array::c_style | py::array::forcecast> a = py::array_t<double>::ensure(o);
  if (!a) throw py::type_error(std::string(what) + " must be a sequence of numbers");
  if (a.ndim() != 1) throw py::value_error(std::string(what) + " must be one-dimensional");
  return std::vector<double>(a.data(), a.data() + a.size());
}

// The workbench's cell type of a crystal system's name or a Bravais symbol
// (cP ... aP; hR in hexagonal axes refines as hexagonal).
int CellTypeOf(const std::string& system) {
  // The position in this table is the number returned, so the order must match what
  // PlainRefinement takes as cellType.
  static const char* const names[7] = {"cubic",     "tetragonal", "orthorhombic", "rhombohedral",
                                       "hexagonal", "monoclinic", "triclinic"};
  for (int i = 0; i < 7; ++i)
    if (system == names[i]) return i;
  // The first letter alone picks the type, because the centring places no constraint on the cell's
  // shape: cP, cI and cF all give 0. Both hP and hR give 4, so type 3 is reached by the name
  // "rhombohedral" and not by a symbol.
  if (system.size() == 2) {
    switch (system[0]) {
      case 'c': return 0;
      case 't': return 1;
      case 'o': return 2;
      case 'h': return 4;
      case 'm': return 5;
      case 'a': return 6;
    }
  }
  throw py::value_error("unknown crystal system '" + system +
                        "': use cubic, tetragonal, orthorhombic, rhombohedral, hexagonal, monoclinic, triclinic "
                        "or a Bravais symbol such as cF or mC");
}

// Reads the rows into the core's type while the GIL is still held, so that the refinement itself
// can run without it. The first bad row ends the reading with an error that counts rows from 1.
std::vector<cell::ObservedReflection> ReflectionsOf(const py::object& o) {
  std::vector<cell::ObservedReflection> out;
  for (const py::handle row : o) {
    const py::sequence r = py::reinterpret_borrow<py::sequence>(row);
    if (r.size() != 4 && r.size() != 5)
      throw py::value_error("each reflection is (h, k, l, two_theta) or (h, k, l, two_theta, weight)");
    cell::ObservedReflection x;
    // Pointers to the three members let one loop check and store h, k and l.
    int* idx[3] = {&x.h, &x.k, &x.l};
    for (size_t i = 0; i < 3; ++i) {
      const double v = r[i].cast<double>();
      // Indices are read as doubles so that 2.0, as it comes from a float array, is accepted and
      // 2.5 refused. NaN differs from its own floor and fails the first test; infinity equals its
      // floor and needs isfinite.
      if (v != std::floor(v) || !std::isfinite(v))
        throw py::value_error("reflection " + std::to_string(out.size() + 1) + ": the index " + py::str(r[i]).cast<std::string>() +
                              " is not a whole number");
      // This has to come before the cast, since converting a double that does not fit an int is
      // undefined behaviour in C++.
      if (std::fabs(v) > 32767)
        throw py::value_error("reflection " + std::to_string(out.size() + 1) + ": an index beyond 32767");
      *idx[i] = static_cast<int>(v);
    }
    x.twoTheta = r[3].cast<double>();
    // With four items the weight keeps the default that ObservedReflection gives it.
    if (r.size() == 5) x.weight = r[4].cast<double>();
    out.push_back(x);
  }
  return out;
}

// The inverse of Cell::Array, for cells that come out of a refinement or the indexing. It does not
// run CheckCell and so cannot raise.
Cell CellOfArray(const std::array<double, 6>& a) { return {a[0], a[1], a[2], a[3], a[4], a[5]}; }

// A read or a write that failed: its text is the program's line.
struct FileFault : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Joins the refined cell to the convergence flag, which the core returns beside the cell and not
// inside it. The Python class reads nearly everything through r.
struct Refinement {
  cell::RefinedCell r;
  bool converged = false;
};

}  // namespace
}  // namespace xandor::python

// Runs once, when Python imports the extension; the name `_xandor` must match the name of the
// built library. The classes are registered before the functions that take or return them, so that
// pybind11 can put their Python names into the generated signatures.
PYBIND11_MODULE(_xandor, m) {
  using namespace xandor::python;
  namespace pattern = xandor::pattern;
  using xandor::PatternData;
  using xandor::Radiation;
  using xandor::XAxis;
  m.doc() = "Xandor's core: patterns, operations, peaks, cells and indexing.";
  m.attr("__version__") = XANDOR_VERSION;
  // A run-time failure of the core that no binding turned into a more
  // precise exception.
  static py::exception<xandor::Failure> error(m, "Error", PyExc_RuntimeError);
  // A file that cannot be read or written as asked: the program's own line.
  static py::exception<FileFault> formatError(m, "FormatError", PyExc_ValueError);
  // pybind11 stores the translator as a plain function pointer, so the lambda captures nothing and
  // reaches the two exception types through their static storage. An exception that neither clause
  // catches leaves the rethrow again, and pybind11 tries its other translators, which turn
  // std::invalid_argument, for one, into ValueError.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const xandor::Failure& f) {
      error(f.what());
    } catch (const FileFault& f) {
      // FileFault is a std::runtime_error, so without this clause it would reach Python as a plain
      // RuntimeError. As FormatError it can also be caught as ValueError.
      formatError(f.what());
    }
  });

  py::class_<Cell>(m, "Cell", "A unit cell: lengths in angstrom, angles in degrees.")
      .def(py::init([](double a, std::optional<double> b, std::optional<double> c, double alpha, double beta,
                       double gamma) {
             // Only the lengths fall back on a. The angles have fixed defaults of 90, so a
             // hexagonal cell has to give its gamma.
             Cell cell{a, b.value_or(a), c.value_or(a), alpha, beta, gamma};
             // The check comes after the defaults are filled in, so it sees the complete cell. The
             // methods `d` and `two_theta` rely on it and do not test the cell again.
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
        // A stream prints six significant digits by default, which would show 10.123456 as
        // 10.1235. Ten digits keep the decimals of a refined cell.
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
             // The two vectors are walked by a common index, so a difference in length is refused
             // here, before any operation sees the pattern.
             if (p.data.x.size() != p.data.y.size())
               throw py::value_error("x and y differ in length (" + std::to_string(p.data.x.size()) + " and " +
                                     std::to_string(p.data.y.size()) + ")");
             // An empty esd means that the pattern has none and is accepted whatever the length of
             // y.
             if (!p.data.esd.empty() && p.data.esd.size() != p.data.y.size())
               throw py::value_error("esd and y differ in length");
             p.data.title = title;
             p.data.axis = AxisOf(axis);
             // Zero stands for a value that was not given. The properties `wavelength2` and
             // `ka2_ratio` turn such a zero back into None.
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
                               // The reference matters: the view must point into the pattern that
                               // Python holds. A copy would die at the end of this lambda and
                               // leave the array on freed memory.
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
                               // Written as a negated comparison, so a NaN reads as None just as
                               // zero does.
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
                               // A new dict is built at each access, so changing it does not alter
                               // the pattern's metadata.
                               py::dict d;
                               for (const auto& [k, v] : p.data.metadata) d[py::str(k)] = py::str(v);
                               return d;
                             })
      .def_property_readonly("format", [](const PyPattern& p) { return p.data.format; })
      .def_readonly("notes", &PyPattern::notes, "what the operation that made this pattern said")
      .def("to_q", [](const PyPattern& p, std::optional<double> l) {
             // An omitted wavelength goes to ToAxis as 0, the same mark the constructor uses for
             // one that is not known. `to_d` and `to_two_theta` do likewise.
             return Operate([&] { return pattern::ToAxis(p.data, XAxis::Q, l.value_or(0)); });
           }, py::arg("wavelength") = py::none(), "The pattern against Q = 4 pi sin(theta) / lambda (1/A).")
      .def("to_d", [](const PyPattern& p, std::optional<double> l) {
             return Operate([&] { return pattern::ToAxis(p.data, XAxis::D, l.value_or(0)); });
           }, py::arg("wavelength") = py::none(), "The pattern against d (A).")
      .def("to_two_theta", [](const PyPattern& p, std::optional<double> l) {
             return Operate([&] { return pattern::ToAxis(p.data, XAxis::TwoTheta, l.value_or(0)); });
           }, py::arg("wavelength") = py::none(), "The pattern against 2 theta (degrees).")
      .def("with_wavelength", [](const PyPattern& p, double l) {
             return Operate([&] { return pattern::NewWavelength(p.data, l); });
           }, py::arg("wavelength"), "The pattern as measured with another wavelength (A).")
      .def("strip_ka2", [](const PyPattern& p, std::optional<double> lambda2, std::optional<double> ratio) {
             std::string how;
             // DoubletFor returns the wavelengths and the ratio and fills `how` through its
             // reference parameter. The caller's lambda2 and ratio then replace those two fields
             // one by one, while lambda1 stays as DoubletFor gave it.
             Radiation d = pattern::DoubletFor(p.data.radiation, how);
             if (lambda2) d.lambda2 = *lambda2;
             if (ratio) d.ratio = *ratio;
             PyPattern out = Operate([&] { return pattern::StripKa2(p.data, d); });
             // Operate has already stored the operation's own notes, so inserting at the front
             // makes the line about the doublet come first.
             out.notes.insert(out.notes.begin(), how);
             return out;
           }, py::arg("lambda2") = py::none(), py::arg("ratio") = py::none(),
           "The pattern with its K-alpha2 intensity removed (Rachinger): the pattern's own doublet, or its anode's "
           "with ratio 0.5.")
      .def("subtract_background", [](const PyPattern& p, int halfWidth, bool logScale, int smoothing) {
             // The Python defaults below are read from a default-constructed BackgroundOptions, so
             // a changed default in the core carries over to both `subtract_background` and
             // `background`.
             pattern::BackgroundOptions o;
             o.halfWidth = halfWidth;
             o.logScale = logScale;
             o.smoothing = smoothing;
             return Operate([&] { return pattern::SubtractBackground(p.data, o); });
           }, py::arg("half_width") = pattern::BackgroundOptions{}.halfWidth,
           py::arg("log_scale") = pattern::BackgroundOptions{}.logScale,
           py::arg("smoothing") = pattern::BackgroundOptions{}.smoothing,
           "The pattern less its SNIP background (half_width in points).")
      .def("subtract_polynomial", [](const PyPattern& p, int order,
                                     const std::vector<std::pair<double, double>>& ranges) {
             pattern::PolynomialBackgroundOptions o;
             o.order = order;
             // pybind11 has already converted the Python list into this vector of pairs, so the
             // fit can read the ranges without the GIL.
             o.ranges = ranges;
             return Operate([&] { return pattern::SubtractPolynomialBackground(p.data, o); });
           }, py::arg("order") = pattern::PolynomialBackgroundOptions{}.order,
           py::arg("ranges") = std::vector<std::pair<double, double>>{},
           "The pattern less a polynomial background of that order fitted to the points below it, or to the "
           "points within the x ranges [(low, high), ...].")
      .def("background", [](const PyPattern& p, int halfWidth, bool logScale, int smoothing) {
             pattern::BackgroundOptions o;
             o.halfWidth = halfWidth;
             o.logScale = logScale;
             o.smoothing = smoothing;
             // SnipBackground returns a bare vector with no place for an error, so negative
             // settings are refused here. This method also returns an array and not a pattern,
             // which is why it does not go through Operate.
             if (halfWidth < 0 || smoothing < 0) throw py::value_error("half_width and smoothing must be 0 or more");
             std::vector<double> b;
             {
               py::gil_scoped_release release;
               b = pattern::SnipBackground(p.data.y, o);
             }
             // With no owner given the array copies the values. That is needed, since b is gone
             // once the lambda returns.
             return py::array_t<double>(static_cast<py::ssize_t>(b.size()), b.data());
           }, py::arg("half_width") = pattern::BackgroundOptions{}.halfWidth,
           py::arg("log_scale") = pattern::BackgroundOptions{}.logScale,
           py::arg("smoothing") = pattern::BackgroundOptions{}.smoothing,
           "The SNIP background estimate, one value per point.")
      .def("smooth", [](const PyPattern& p, int width, int order) {
             return Operate([&] { return pattern::Smooth(p.data, width, order); });
           }, py::arg("width") = 11, py::arg("order") = 2, "Savitzky-Golay smoothing over `width` points.")
      .def("rebin", [](const PyPattern& p, double step) {
             // The point limit guards against a very small step: a span of 100 degrees at a step
             // of 0.000001 already comes to about 100 million points.
             return Operate([&] { return pattern::Rebin(p.data, step, kMaxPatternPoints); });
           }, py::arg("step"), "The pattern on an equal step, its integrated intensity kept.")
      .def("normalise", [](const PyPattern& p, std::optional<double> maximum, std::optional<double> monitor,
                           std::optional<double> reference) {
             // Giving either monitor or reference selects scaling by the monitor count, and
             // `maximum` then plays no part. Monitor may be left out, but reference may not:
             // monitor=5000 alone raises ValueError.
             if (monitor || reference) {
               // value_or evaluates its argument in either case, so MonitorOf runs even when a
               // monitor was passed and its result is then dropped.
               const double mon = monitor.value_or(pattern::MonitorOf(p.data));
               if (!reference) throw py::value_error("normalising to a monitor needs reference=")
                 ;
               return Operate([&] { return pattern::NormaliseToMonitor(p.data, mon, *reference); });
             }
             return Operate([&] { return pattern::NormaliseToMaximum(p.data, maximum.value_or(100.0)); });
           }, py::arg("maximum") = py::none(), py::arg("monitor") = py::none(), py::arg("reference") = py::none(),
           "Intensities scaled so that the highest is `maximum` (100), or from the monitor count `monitor` (the "
           "pattern's own when omitted) to `reference`.")
      .def("write", [](const PyPattern& p, const std::filesystem::path& path, const std::string& format,
                       std::optional<std::string> title, std::optional<double> start, std::optional<double> step) {
             WriteRequest q{path.string(), format, title, start, step};
             WriteOutcome r;
             {
               py::gil_scoped_release release;
               r = WritePattern(p.data, q);
             }
             // Thrown once the GIL is held again, and translated into FormatError. Nothing is
             // warned about a file that was not written.
             if (!r.error.empty()) throw FileFault(r.error);
             py::module_ warnings = py::module_::import("warnings");
             // The warning class belongs to the Python package and not to this extension, so it is
             // looked up when there is something to warn about. By then the file is written: if
             // the user's filters turn the warning into an error, `write` raises but the file
             // remains.
             for (const std::string& w : r.warnings) warnings.attr("warn")(py::str(w), py::module_::import("xandor").attr("LossyWriteWarning"), 2);
           }, py::arg("path"), py::arg("format"), py::arg("title") = py::none(), py::arg("start") = py::none(),
           py::arg("step") = py::none(),
           "Writes the pattern with the format's writer (a name of xandor.formats()); what the format's fields "
           "round comes as a LossyWriteWarning.")
      .def("_find_peaks", [](const PyPattern& p, double threshold, const std::string& profile, bool ka2,
                             std::optional<std::pair<double, double>> range, std::optional<double> ka2Ratio,
                             double minWidth, const std::string& background, double backgroundWidth, unsigned threads) {
             namespace pk = xandor::peaks;
             // The options are checked and filled while the GIL is held. Names that match no
             // profile or background raise ValueError, so a misspelling does not quietly fall back
             // on a default.
             pk::Options o;
             o.threshold = threshold;
             if (profile == "pv") o.profile = pk::Profile::PseudoVoigt;
             else if (profile == "pvii") o.profile = pk::Profile::SplitPearsonVII;
             else throw py::value_error("unknown profile '" + profile + "': use 'pv' or 'pvii'");
             o.ka2 = ka2;
             // Without a range, from and to keep the defaults of the options.
             if (range) {
               o.from = range->first;
               o.to = range->second;
               // Refuses an empty range, such as (30, 30), and a reversed one. Because the test is
               // negated, a NaN bound is refused as well.
               if (!(o.to > o.from)) throw py::value_error("range must be (from, to) with to above from");
             }
             o.ka2Ratio = ka2Ratio.value_or(0);
             o.minWidth = minWidth;
             if (background == "snip") o.background = pk::BackgroundMethod::Snip;
             else if (background == "none") o.background = pk::BackgroundMethod::None;
             else throw py::value_error("unknown background '" + background + "': use 'snip' or 'none'");
             o.backgroundWidth = backgroundWidth;
             o.threads = threads;
             pk::Result r;
             {
               py::gil_scoped_release release;
               r = pk::FindPeaks(p.data, o);
             }
             // The peaks go back as one array per quantity, so that row i of every column
             // describes the same peak. With no peaks the columns are there with length 0.
             py::dict cols;
             const char* names[] = {"two_theta", "esd", "d", "height", "fwhm", "area", "shape", "r"};
             // Pointers to the members of Peak, in the same order as the names above. A new column
             // needs an entry in both tables and a higher count in the loop below.
             double pk::Peak::*fields[] = {&pk::Peak::position, &pk::Peak::esd, &pk::Peak::d, &pk::Peak::height,
                                           &pk::Peak::fwhm, &pk::Peak::area, &pk::Peak::shape, &pk::Peak::r};
             for (size_t c = 0; c < 8; ++c) {
               py::array_t<double> a(static_cast<py::ssize_t>(r.peaks.size()));
               // The unchecked accessor skips the bounds test for each element. The inner loop
               // stays within r.peaks.size(), which is also the length the array was made with.
               auto v = a.mutable_unchecked<1>();
               for (size_t i = 0; i < r.peaks.size(); ++i) v(static_cast<py::ssize_t>(i)) = r.peaks[i].*fields[c];
               cols[names[c]] = a;
             }
             // Kept apart from the loop above because `fitted` is a bool column and the member
             // table holds pointers to doubles.
             py::array_t<bool> fitted(static_cast<py::ssize_t>(r.peaks.size()));
             auto fv = fitted.mutable_unchecked<1>();
             for (size_t i = 0; i < r.peaks.size(); ++i) fv(static_cast<py::ssize_t>(i)) = r.peaks[i].fitted;
             cols["fitted"] = fitted;
             return cols;
           }, py::arg("threshold"), py::arg("profile"), py::arg("ka2"), py::arg("range"), py::arg("ka2_ratio"),
           py::arg("min_width"), py::arg("background"), py::arg("background_width"), py::arg("threads"))
      .def("__len__", [](const PyPattern& p) { return p.data.size(); })
      .def("__repr__", [](const PyPattern& p) {
        std::ostringstream o;
        o << "<xandor.Pattern '" << p.data.title << "': " << p.data.size() << " points, " << AxisName(p.data.axis);
        // front() and back() are undefined on an empty vector, so a pattern without points is
        // shown without its range.
        if (!p.xValues.empty()) o << " " << p.xValues.front() << " to " << p.xValues.back();
        o << ">";
        return o.str();
      });

  // No constructor is bound here, nor for Diagnostics and Refinement: Python can read such objects
  // but not make them.
  py::class_<xandor::cell::ReflectionDiagnostic>(m, "ReflectionDiagnostic",
                                                 "A reflection's residual (degrees 2 theta), standardised and deleted "
                                                 "(studentised) residual, leverage, Cook's distance and flag.")
      .def_readonly("h", &xandor::cell::ReflectionDiagnostic::h)
      .def_readonly("k", &xandor::cell::ReflectionDiagnostic::k)
      .def_readonly("l", &xandor::cell::ReflectionDiagnostic::l)
      .def_readonly("residual", &xandor::cell::ReflectionDiagnostic::residual)
      .def_readonly("standardised", &xandor::cell::ReflectionDiagnostic::standardised)
      .def_readonly("studentised", &xandor::cell::ReflectionDiagnostic::studentised)
      .def_readonly("leverage", &xandor::cell::ReflectionDiagnostic::leverage)
      .def_readonly("cooks", &xandor::cell::ReflectionDiagnostic::cooks)
      .def_readonly("flag", &xandor::cell::ReflectionDiagnostic::flag)
      .def("__repr__", [](const xandor::cell::ReflectionDiagnostic& d) {
        std::ostringstream o;
        o << "<" << d.h << " " << d.k << " " << d.l << ": residual " << d.residual << ", studentised " << d.studentised
          << (d.flag.empty() ? "" : ", " + d.flag) << ">";
        return o.str();
      });

  // `flagged` and `summary` are computed from the stored figures at each access, while the other
  // members are read as the core left them.
  py::class_<xandor::cell::Diagnostics>(m, "Diagnostics", "The regression diagnostics of a refined cell.")
      .def_readonly("n", &xandor::cell::Diagnostics::n)
      .def_readonly("m", &xandor::cell::Diagnostics::m)
      .def_readonly("s", &xandor::cell::Diagnostics::s, "standard error of fit, degrees 2 theta")
      .def_readonly("leverage_limit", &xandor::cell::Diagnostics::leverageLimit)
      .def_readonly("outlier_limit", &xandor::cell::Diagnostics::outlierLimit)
      .def_readonly("rows", &xandor::cell::Diagnostics::rows)
      .def_readonly("failure", &xandor::cell::Diagnostics::failure)
      .def_property_readonly("flagged", [](const xandor::cell::Diagnostics& d) { return xandor::cell::FlaggedReflections(d); },
                             "indices (from 0) of the reflections that stand out")
      .def_property_readonly("summary", [](const xandor::cell::Diagnostics& d) { return xandor::cell::DiagnosticsSummary(d); });

  // `diagnostics` is worked out from the refined cell at each access, so code that reads several
  // of its fields should keep the object it gets.
  py::class_<Refinement>(m, "Refinement", "A refined cell with its esds, zero, wavelength and residuals.")
      .def_property_readonly("cell", [](const Refinement& x) { return CellOfArray(x.r.cell); })
      .def_property_readonly("esd", [](const Refinement& x) {
        py::dict d;
        static const char* const names[6] = {"a", "b", "c", "alpha", "beta", "gamma"};
        // The six keys are there in either case; without esds their values are None, not 0, so a
        // missing esd cannot be taken for a perfect one. The cast to py::object gives both
        // branches of the conditional a common type.
        for (size_t i = 0; i < 6; ++i) d[names[i]] = x.r.hasEsds ? py::object(py::float_(x.r.esd[i])) : py::none();
        return d;
      })
      .def_property_readonly("volume", [](const Refinement& x) { return x.r.volume; })
      .def_property_readonly("volume_esd", [](const Refinement& x) { return x.r.volumeEsd; })
      .def_property_readonly("zero", [](const Refinement& x) { return x.r.zero; },
                             "2 theta real minus 2 theta measured, degrees")
      .def_property_readonly("zero_esd", [](const Refinement& x) { return x.r.zeroEsd; })
      .def_property_readonly("wavelength", [](const Refinement& x) { return x.r.wavelength; })
      .def_property_readonly("wavelength_esd", [](const Refinement& x) { return x.r.wavelengthEsd; })
      .def_property_readonly("method", [](const Refinement& x) { return x.r.method; })
      .def_readonly("converged", &Refinement::converged)
      .def_property_readonly("reflections",
                             [](const Refinement& x) {
                               py::list out;
                               for (const auto& f : x.r.reflections)
                                 out.append(py::make_tuple(f.h, f.k, f.l, f.observed2Theta, f.calculated2Theta,
                                                           f.Residual(), f.weight));
                               return out;
                             },
                             "(h, k, l, observed 2 theta, calculated 2 theta, residual, weight) per reflection")
      .def_property_readonly("residuals",
                             [](const Refinement& x) {
                               // Row i belongs to entry i of `reflections`, and the values are the
                               // same residuals as in its tuples, here as an array for arithmetic.
                               py::array_t<double> a(static_cast<py::ssize_t>(x.r.reflections.size()));
                               auto v = a.mutable_unchecked<1>();
                               for (size_t i = 0; i < x.r.reflections.size(); ++i)
                                 v(static_cast<py::ssize_t>(i)) = x.r.reflections[i].Residual();
                               return a;
                             },
                             "observed minus calculated 2 theta, degrees")
      .def_property_readonly("diagnostics", [](const Refinement& x) { return xandor::cell::ComputeDiagnostics(x.r); })
      .def("cif", [](const Refinement& x, const std::string& block) { return xandor::cell::CellCif(x.r, block); },
           py::arg("block") = "xandor_cell", "The refined cell as a CIF data block.")
      .def("__repr__", [](const Refinement& x) {
        std::ostringstream o;
        o.precision(8);
        o << "<xandor.Refinement " << x.r.method << ": a=" << x.r.cell[0] << " b=" << x.r.cell[1] << " c=" << x.r.cell[2]
          << " alpha=" << x.r.cell[3] << " beta=" << x.r.cell[4] << " gamma=" << x.r.cell[5]
          << (x.converged ? "" : " (not converged)") << ">";
        return o.str();
      });

  m.def("read", [](const std::filesystem::path& path, const std::string& format, std::optional<int> block) {
          // An omitted block skips the test and goes to the reader as an empty optional. This
          // error is a plain ValueError, since it concerns the argument and not the file.
          if (block && *block < 1) throw py::value_error("block counts from 1");
          ReadOutcome r;
          {
            py::gil_scoped_release release;
            // The path, format and block are C++ values by now, so the file can be read while
            // other Python threads run.
            r = ReadPattern(ReadRequest{path.string(), format, block});
          }
          // ReadPattern reports a failure as text. Throwing FileFault is what makes it a
          // FormatError in Python.
          if (!r.error.empty()) throw FileFault(r.error);
          PyPattern out;
          out.data = std::move(r.pattern);
          out.notes = std::move(r.notes);
          // Without this the pattern would hold its data but show an empty `x`.
          out.Refresh();
          return out;
        }, py::arg("path"), py::arg("format") = "auto", py::arg("block") = py::none(),
        "Reads a pattern file: the format from its content (auto), or a name of xandor.formats(); block= for a file "
        "of several blocks (xylib's formats). A file that cannot be read raises FormatError with the reason.");

  m.def("_formats", [] {
    py::list out;
    // The tuples carry no field names, so whoever unpacks them depends on this order.
    for (const FormatInfo& f : FormatList())
      out.append(py::make_tuple(f.name, f.read, f.write, f.extensions, f.description));
    return out;
  });

  m.def("generate", [](const Cell& c, const std::string& lattice, double wavelength, double twoThetaMax) {
          xandor::indexing::CrystalSystem system;
          xandor::indexing::Centring centring;
          // ParseBravais fills system and centring through its reference parameters, so neither
          // may be used unless it returned true.
          if (!xandor::indexing::ParseBravais(lattice, system, centring))
            throw py::value_error("unknown lattice '" + lattice + "': use a Bravais symbol (cP cI cF tP tI hP hR oP oC oI oF mP mC aP)");
          if (!(wavelength > 0)) throw py::value_error("the wavelength must be positive");
          // Two theta cannot pass 180 degrees, where sin(theta) reaches 1. The negated form also
          // refuses NaN.
          if (!(twoThetaMax > 0 && twoThetaMax <= 180)) throw py::value_error("two_theta_max must be above 0 and at most 180");
          std::vector<xandor::indexing::LatticeReflection> lines;
          std::string error;
          {
            py::gil_scoped_release release;
            // A refusal is kept as text and raised as ValueError after the block, when the GIL is
            // back. Other exceptions pass through, and unwinding the release object takes the lock
            // again on the way.
            try {
              lines = xandor::indexing::LatticeReflections(c.Array(), system, centring, wavelength, twoThetaMax);
            } catch (const std::invalid_argument& e) {
              error = e.what();
            }
          }
          if (!error.empty()) throw py::value_error(error);
          py::list out;
          for (const auto& g : lines) out.append(py::make_tuple(g.h, g.k, g.l, g.d, g.twoTheta, g.multiplicity));
          return out;
        }, py::arg("cell"), py::arg("lattice"), py::arg("wavelength"), py::arg("two_theta_max"),
        "The reflections of a lattice up to two_theta_max: (h, k, l, d, two_theta, multiplicity), one a set of "
        "equivalent reflections, in order of decreasing d; the centring's absences left out (hR in hexagonal axes).");

  m.def("_autoindex", [](const std::vector<double>& twoTheta, double wavelength, bool triclinic, double zeroRange,
                         double tolerance, double maxVolume, int maxCandidates, unsigned threads) {
          namespace ix = xandor::indexing;
          std::vector<double> lines = twoTheta;
          // Lets the caller give the lines in any order. The sorting works on a copy, and it comes
          // before CheckLines so that the check and the indexing see the same ascending list.
          std::sort(lines.begin(), lines.end());
          if (!(wavelength > 0)) throw py::value_error("the wavelength must be positive");
          // CheckLines returns the reason for a refusal, or an empty string when the lines can be
          // used.
          const std::string fault = ix::CheckLines(lines);
          if (!fault.empty()) throw py::value_error(fault);
          ix::IndexingOptions o;
          o.wavelength = wavelength;
          o.triclinic = triclinic;
          o.zeroRange = zeroRange;
          o.tolerance = tolerance;
          o.maxVolume = maxVolume;
          o.maxCandidates = maxCandidates;
          o.threads = threads;
          ix::IndexingResult r;
          {
            py::gil_scoped_release release;
            r = ix::AutoIndex(lines, o);
          }
          py::list out;
          int rank = 0;
          // The order in which the core returns the candidates is the ranking: the first gets rank
          // 1, through the increment in the dict below.
          for (const ix::Candidate& c : r.candidates) {
            py::list indexed;
            // Lines that the cell does not explain are listed too, and the second item of the
            // tuple tells them apart. Read it before using h, k, l.
            for (const ix::IndexedLine& l : c.lines)
              indexed.append(py::make_tuple(l.twoTheta, l.indexed, l.h, l.k, l.l, l.calc2Theta));
            out.append(py::dict(py::arg("rank") = ++rank, py::arg("system") = ix::SystemName(c.system),
                                py::arg("lattice") = c.lattice, py::arg("cell") = CellOfArray(c.cell),
                                py::arg("reduced") = CellOfArray(c.reduced), py::arg("volume") = c.volume,
                                py::arg("m20") = c.m20, py::arg("fn") = c.fn, py::arg("unindexed") = c.unindexed,
                                py::arg("zero") = c.zero, py::arg("lines") = indexed));
          }
          // The status and the best figures of merit go back beside the list, so the caller can
          // still report how close the search came when nothing counts as found.
          return py::make_tuple(out, r.status == ix::IndexingStatus::Found, r.bestM20, r.bestFn);
        }, py::arg("two_theta"), py::arg("wavelength"), py::arg("triclinic"), py::arg("zero_range"),
        py::arg("tolerance"), py::arg("max_volume"), py::arg("max_candidates"), py::arg("threads"));

  m.def("merge", [](const std::vector<const PyPattern*>& patterns, const std::string& mode) {
          // The mode is checked here because the conditional below treats whatever is not "sum" as
          // the mean.
          if (mode != "sum" && mode != "mean") throw py::value_error("unknown mode '" + mode + "': use 'sum' or 'mean'");
          std::vector<PatternData> data;
          for (const PyPattern* p : patterns) {
            // pybind11 passes None inside the list as a null pointer, which has to be caught
            // before it is dereferenced.
            if (!p) throw py::type_error("merge takes patterns");
            // Merge works on its own vector of patterns, so the data are copied while the GIL is
            // held. The order of the list is kept, which matters because the first pattern sets
            // the grid.
            data.push_back(p->data);
          }
          return Operate([&] {
            return pattern::Merge(data, mode == "sum" ? pattern::MergeMode::Sum : pattern::MergeMode::Mean);
          });
        }, py::arg("patterns"), py::arg("mode") = "sum",
        "Several patterns on the first one's grid where all have points, summed or averaged, esds combined.");

  m.def("refine",
        [](const py::object& reflections, const Cell& start, const std::string& system, double wavelength,
           bool refineZero, const std::string& method, bool refineWavelength, int cycles) {
          if (method != "lsq" && method != "least squares")
            throw py::value_error("unknown method '" + method + "': use 'lsq'");
          xandor::cell::PlainRefinement q;
          // CellTypeOf and ReflectionsOf can raise, and the latter reads Python objects, so both
          // run before the GIL is released.
          q.cellType = CellTypeOf(system);
          q.start = start.Array();
          q.wavelength = wavelength;
          q.refineZero = refineZero;
          q.refineWavelength = refineWavelength;
          q.cycles = cycles;
          q.reflections = ReflectionsOf(reflections);
          Refinement out;
          std::string error;
          {
            py::gil_scoped_release release;
            try {
              xandor::cell::PlainRefinementResult r = xandor::cell::RefineLeastSquares(q);
              out.r = std::move(r.cell);
              // Running out of cycles is not an error here: the cell comes back with converged
              // false, and its repr then says "not converged".
              out.converged = r.converged;
            } catch (const xandor::Failure& f) {
              error = f.what();
            }
          }
          if (!error.empty()) throw py::value_error(error);
          return out;
        },
        py::arg("reflections"), py::arg("cell"), py::arg("system"), py::arg("wavelength"), py::arg("refine_zero") = false,
        py::arg("method") = "lsq", py::arg("refine_wavelength") = false, py::arg("cycles") = 20,
        "Refines a cell by least squares from indexed reflections (h, k, l, 2 theta[, weight]).");
}
