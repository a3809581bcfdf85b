import Quorvane.Json
import Quorvane.Steps
import Quorvane.Index
