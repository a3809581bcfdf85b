import CollegeDemos.Algebra
import CollegeDemos.MeanValue
import CollegeDemos.MergeSort
import CollegeDemos.Network
import CollegeDemos.Topology
