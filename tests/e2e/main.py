"""Runs end-to-end tests like `python -m unittest -v`, but reports each failure as it happens:
when the run is cut short by its time limit, the causes are already in the log."""

import unittest


class ImmediateResult(unittest.TextTestResult):
    def addError(self, test, err):
        super().addError(test, err)
        self._report("ERROR", test, self.errors[-1][1])

    def addFailure(self, test, err):
        super().addFailure(test, err)
        self._report("FAIL", test, self.failures[-1][1])

    def _report(self, flavour, test, text):
        self.stream.writeln()
        self.stream.writeln(self.separator1)
        self.stream.writeln(f"{flavour}: {self.getDescription(test)}")
        self.stream.writeln(self.separator2)
        self.stream.writeln(text)
        self.stream.flush()

    def printErrors(self):
        pass  # already reported


if __name__ == "__main__":
    unittest.main(module=None, testRunner=unittest.TextTestRunner(resultclass=ImmediateResult, verbosity=2))
